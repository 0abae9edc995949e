// Reading what the window drew: the screenshots' PNG files decoded, and where the ink of one
// drawing lies against another.
import zlib from 'node:zlib';

// Decodes an 8-bit, non-interlaced RGB or RGBA PNG (what WebDriver's screenshots are) into
// { width, height, channels, data }.
export function decodePng(buffer) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const chunks = [];
  for (let offset = 8; offset < buffer.length; ) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, interlace] = [body[8], body[9], body[12]];
      if (depth !== 8 || interlace !== 0 || (colour !== 2 && colour !== 6)) {
        throw new Error(`unsupported PNG: depth ${depth}, colour type ${colour}, interlace ${interlace}`);
      }
      channels = colour === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      chunks.push(body);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const data = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? data[y * stride + x - channels] : 0;
      const up = y > 0 ? data[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? data[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const estimate = left + up - corner;
        const [toLeft, toUp, toCorner] = [Math.abs(estimate - left), Math.abs(estimate - up), Math.abs(estimate - corner)];
        predicted = toLeft <= toUp && toLeft <= toCorner ? left : toUp <= toCorner ? up : corner;
      }
      data[y * stride + x] = (line[x] + predicted) & 255;
    }
  }
  return { width, height, channels, data };
}

// The most frequent colour inside a box: the background text is drawn on.
function background(image, box) {
  const counts = new Map();
  for (let y = box.y; y < box.y + box.height; y++) {
    for (let x = box.x; x < box.x + box.width; x++) {
      const at = (y * image.width + x) * image.channels;
      const colour = (image.data[at] << 16) | (image.data[at + 1] << 8) | image.data[at + 2];
      counts.set(colour, (counts.get(colour) ?? 0) + 1);
    }
  }
  const [colour] = [...counts].reduce((best, entry) => (entry[1] > best[1] ? entry : best));
  return [colour >> 16, (colour >> 8) & 255, colour & 255];
}

// How far a pixel is from the background, 0 to 765; 0 outside the image.
function inkAt(image, paper, x, y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  const at = (y * image.width + x) * image.channels;
  return Math.abs(image.data[at] - paper[0]) + Math.abs(image.data[at + 1] - paper[1]) + Math.abs(image.data[at + 2] - paper[2]);
}

// The ink inside a box: the sum of every pixel's distance from the box's background.
export function inkIn(image, box) {
  const paper = background(image, box);
  let sum = 0;
  for (let y = box.y; y < box.y + box.height; y++) for (let x = box.x; x < box.x + box.width; x++) sum += inkAt(image, paper, x, y);
  return sum;
}

const INK = 96;
const GAP = 2;
const REACH = 12;

// Compares two drawings of text laid out alike (boxes of the same size, in device pixels): for
// each stretch of columns with ink in `before` (a word, or the letters of a word between its
// breaks), the vertical offset at which the ink of `after` covers it best. Offsets are tried
// nearest first, so a stretch that fits equally well at several offsets reports the smallest.
export function inkShifts(before, beforeBox, after, afterBox) {
  const paper = background(before, beforeBox);
  const inked = [];
  for (let column = 0; column < beforeBox.width; column++) {
    let any = false;
    for (let row = 0; row < beforeBox.height && !any; row++) any = inkAt(before, paper, beforeBox.x + column, beforeBox.y + row) > INK;
    inked.push(any);
  }
  const stretches = [];
  for (let column = 0; column < inked.length; column++) {
    if (!inked[column]) continue;
    const last = stretches.at(-1);
    if (last && column - last.to <= GAP + 1) last.to = column;
    else stretches.push({ from: column, to: column });
  }
  const offsets = [0];
  for (let step = 1; step <= REACH; step++) offsets.push(-step, step);
  return stretches.map(({ from, to }) => {
    let best = { shift: 0, score: -1 };
    for (const shift of offsets) {
      let score = 0;
      for (let column = from; column <= to; column++) {
        for (let row = 0; row < beforeBox.height; row++) {
          const ink = inkAt(before, paper, beforeBox.x + column, beforeBox.y + row);
          if (ink > 0) score += ink * inkAt(after, paper, afterBox.x + column, afterBox.y + row + shift);
        }
      }
      if (score > best.score) best = { shift, score };
    }
    return { from, to, shift: best.shift };
  });
}
