// Completes the build folder with what Vite does not make: the reading fonts (taken from the
// system's font packages and rewritten by fonts.py; their licence, fonts/OFL.txt, comes from
// public/), the images drawn here, and the build stamp.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { circle, encodeIco, encodePng, polygon, rasterise, roundedSquare } from './png.mjs';

const out = process.argv[2] ?? 'build';

// Debian's font packages: fonts-noto-core and fonts-hosny-amiri. Debian has no Medium cut of
// Noto Sans Arabic, so its Bold file stands in as the family's bold face.
const FONTS = [
  ['/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf', 'Amiri-Regular.ttf'],
  ['/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf', 'NotoNaskhArabic-Regular.ttf'],
  ['/usr/share/fonts/truetype/noto/NotoNaskhArabic-Bold.ttf', 'NotoNaskhArabic-Bold.ttf'],
  ['/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf', 'NotoSansArabic-Regular.ttf'],
  ['/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf', 'NotoSansArabic-Medium.ttf'],
];

// fonts.py keeps words that end in a mark on the line (see there). Its output is kept between
// builds, keyed by the script and the source file, as rewriting the fonts takes seconds.
const rewrite = fileURLToPath(new URL('fonts.py', import.meta.url));
const cache = fileURLToPath(new URL('../node_modules/.cache/fonts', import.meta.url));
const version = createHash('sha256').update(readFileSync(rewrite)).digest('hex');
const stale = [];
for (const [from, name] of FONTS) {
  if (!existsSync(from)) {
    console.error(`assets: missing ${from} (install the font package with scripts/setup)`);
    process.exit(1);
  }
  const { size, mtimeMs } = statSync(from);
  const key = `${version} ${from} ${size} ${mtimeMs}`;
  const cached = join(cache, name);
  if (!existsSync(cached) || !existsSync(`${cached}.key`) || readFileSync(`${cached}.key`, 'utf8') !== key) stale.push({ from, cached, key });
}
if (stale.length > 0) {
  mkdirSync(cache, { recursive: true });
  execFileSync('/usr/bin/python3', [rewrite, ...stale.flatMap(({ from, cached }) => [from, cached])], { stdio: 'inherit' });
  for (const { cached, key } of stale) writeFileSync(`${cached}.key`, key);
}
mkdirSync(join(out, 'fonts'), { recursive: true });
for (const [, name] of FONTS) copyFileSync(join(cache, name), join(out, 'fonts', name));

// The mark: a nib-shaped "V" inside a rounded square, with an ink dot.
const ACCENT = [37, 99, 235, 255];
const WHITE = [255, 255, 255, 255];
const CLEAR = [0, 0, 0, 0];
const frame = roundedSquare(0.04, 0.2);
const nib = polygon([
  [0.24, 0.26], [0.38, 0.26], [0.5, 0.6], [0.62, 0.26], [0.76, 0.26], [0.56, 0.78], [0.44, 0.78],
]);
const dot = circle(0.5, 0.86, 0.045);
const slit = polygon([[0.485, 0.45], [0.515, 0.45], [0.505, 0.66], [0.495, 0.66]]);

const logo = (size) => rasterise(size, size, [
  { shape: frame, color: ACCENT },
  { shape: nib, color: WHITE },
  { shape: slit, color: ACCENT },
  { shape: (x, y) => frame(x, y) && dot(x, y), color: WHITE },
]);
const logoWhite = (size) => rasterise(size, size, [
  { shape: frame, color: WHITE },
  { shape: nib, color: CLEAR },
  { shape: slit, color: WHITE },
  { shape: (x, y) => frame(x, y) && dot(x, y), color: CLEAR },
]);

const png = (size, draw) => encodePng(size, size, draw(size));
writeFileSync(join(out, 'logo.png'), png(256, logo));
writeFileSync(join(out, 'logo_white.png'), png(256, logoWhite));
writeFileSync(join(out, 'favicon.png'), png(64, logo));
writeFileSync(join(out, 'splash.png'), png(512, logo));
writeFileSync(join(out, 'axport.png'), png(128, logo));
writeFileSync(join(out, 'favicon.ico'), encodeIco([16, 32, 48].map((size) => ({ size, png: png(size, logo) }))));

mkdirSync(join(out, '_app'), { recursive: true });
writeFileSync(join(out, '_app', 'version.json'), JSON.stringify({ version: String(Date.now()) }));
