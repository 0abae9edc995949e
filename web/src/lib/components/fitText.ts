// Shows `text` in the node, cut with "…" when it does not fit in the node's lines (one, or
// `lines`): after the last whole word that fits, or, when not even the first word fits, between
// two letters (never inside a letter and its marks). The text itself is cut, not the drawn
// lines, so the cut falls at the text's logical end whatever its direction: a drawn line of mixed
// directions would be cut at its visual end, which can be the start of a word. A node of one line
// must not wrap and must hide what overflows; a node of several lines wraps at white space and
// hides the lines past its last.
//
// Finding a cut lays nothing out: the words are measured on one canvas in the node's font and the
// lines they make are counted here. The page is asked only to check: every node waiting for its
// cut is written at once and read back at once (one layout for a whole table), first whole and
// then cut, and a cut that the page draws wider than the canvas measured steps back a word.

const segmenters: Partial<Record<'word' | 'grapheme', Intl.Segmenter>> = {};

// Where the text may be cut, ascending: after each word, or after each letter with its marks.
export function cutPoints(text: string, granularity: 'word' | 'grapheme'): number[] {
  segmenters[granularity] ??= new Intl.Segmenter(undefined, { granularity });
  const points: number[] = [];
  for (const segment of segmenters[granularity].segment(text)) {
    if (granularity === 'word' && !segment.isWordLike) continue;
    points.push(segment.index + segment.segment.length);
  }
  return points;
}

// The longest cut of `text` (a prefix and "…") for which `fits` holds, or "…" alone. `fits` must
// hold for every shorter cut when it holds for a longer one.
export function longestFit(text: string, fits: (shown: string) => boolean): string {
  if (fits(text)) return text;
  const cut = (points: number[]): string | null => {
    let low = 0;
    let high = points.length - 1;
    let best: string | null = null;
    while (low <= high) {
      const middle = (low + high) >> 1;
      const shown = text.slice(0, points[middle]).trimEnd() + '…';
      if (fits(shown)) {
        best = shown;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return best;
  };
  return cut(cutPoints(text, 'word')) ?? cut(cutPoints(text, 'grapheme')) ?? '…';
}

// How many lines `text` takes when it wraps at its white space into lines `width` wide, as the
// page wraps it (white space collapsed; a word wider than a line broken across lines, as
// overflow-wrap: break-word does); `measure` gives the width of a word or of a blank.
export function lineCount(text: string, width: number, measure: (piece: string) => number): number {
  const words = text.split(/\s+/u).filter((word) => word !== '');
  if (words.length === 0) return 0;
  if (width <= 0) return Infinity;
  const blank = measure(' ');
  let lines = 1;
  let used = 0;
  for (const word of words) {
    const length = measure(word);
    if (used > 0) {
      if (used + blank + length <= width) {
        used += blank + length;
        continue;
      }
      lines += 1;
    }
    const spans = Math.max(1, Math.ceil(length / width));
    lines += spans - 1;
    used = length - (spans - 1) * width;
  }
  return lines;
}

// Fractions of a pixel that the measures may differ by for a text that fits: at a zoom level
// other than 100 % the engine rounds a box's integer widths (scrollWidth, clientWidth) each its
// own way, which made every title, "Ash" included, look one pixel too wide at 150 %.
const SLACK_PX = 0.5;

// Whether `shown` fits in `lines` lines of `width`.
export function fitsIn(shown: string, lines: number, width: number, measure: (piece: string) => number): boolean {
  if (lines <= 1) return measure(shown.replace(/\s+/gu, ' ')) <= width + SLACK_PX;
  return lineCount(shown, width + SLACK_PX, measure) <= lines;
}

// The text as `lines` lines of `width` show it: whole, or cut.
export const fitLines = (text: string, lines: number, width: number, measure: (piece: string) => number): string =>
  longestFit(text, (shown) => fitsIn(shown, lines, width, measure));

// What the page draws. Without a layout engine (the unit tests' document) nothing has a width
// and everything fits.
export const layoutless = () => typeof document.createRange().getBoundingClientRect !== 'function';

function contentWidth(node: HTMLElement): number {
  const style = getComputedStyle(node);
  const sides = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'] as const;
  return node.getBoundingClientRect().width - sides.reduce((sum, side) => sum + (parseFloat(style[side]) || 0), 0);
}

// Whether the node's text, as drawn, fits: on one line, the text's own width against the box's
// content width, both unrounded (a box sized by its content, up to a maximum width, is as wide as
// a text that fits and narrower than one that does not); on several, the lines its letters stand
// on, counted from the text's boxes (a line of two directions has several), and nothing below a
// box that clamps its lines.
function drawnFits(node: HTMLElement, lines: number): boolean {
  const range = document.createRange();
  range.selectNodeContents(node);
  if (lines <= 1) return range.getBoundingClientRect().width <= contentWidth(node) + SLACK_PX;
  if (node.scrollHeight > node.clientHeight + 1) return false;
  const boxes = [...range.getClientRects()].filter((box) => box.width > 0).sort((a, b) => a.top - b.top);
  let drawn = 0;
  let bottom = -Infinity;
  for (const box of boxes) {
    if (box.top >= bottom - 1) {
      drawn += 1;
      bottom = box.bottom;
    } else {
      bottom = Math.max(bottom, box.bottom);
    }
  }
  return drawn <= lines;
}

let canvas: CanvasRenderingContext2D | null | undefined;
let canvasFont = '';

// The width of a piece of text in `font`, each piece measured once.
function measurer(font: string): (piece: string) => number {
  canvas ??= document.createElement('canvas').getContext('2d');
  const widths = new Map<string, number>();
  return (piece) => {
    let width = widths.get(piece);
    if (width === undefined) {
      if (!canvas) return 0;
      if (canvasFont !== font) {
        canvas.font = font;
        canvasFont = font;
      }
      width = canvas.measureText(piece).width;
      widths.set(piece, width);
    }
    return width;
  };
}

const fontOf = (style: CSSStyleDeclaration) => `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;

interface Fitting {
  text: string;
  lines: number;
  shown: string;
  // The node's content width once fitted: a resize to another width fits it again.
  width: number;
}

const fittings = new Map<HTMLElement, Fitting>();
const waiting = new Set<HTMLElement>();
let queued = false;

// Fits every waiting node (see the top of the file).
function fitWaiting(): void {
  queued = false;
  const nodes = [...waiting].filter((node) => node.isConnected && fittings.has(node));
  waiting.clear();
  for (const node of nodes) node.textContent = fittings.get(node)!.text;
  if (nodes.length === 0 || layoutless()) return;
  const over = nodes.filter((node) => !drawnFits(node, fittings.get(node)!.lines));
  const measures = new Map<string, (piece: string) => number>();
  let cut = over.map((node) => {
    const fitting = fittings.get(node)!;
    const style = getComputedStyle(node);
    const font = fontOf(style);
    if (!measures.has(font)) measures.set(font, measurer(font));
    return { node, fitting, width: contentWidth(node), measure: measures.get(font)! };
  });
  for (const job of cut) {
    job.fitting.shown = fitLines(job.fitting.text, job.fitting.lines, job.width, job.measure);
    job.node.textContent = job.fitting.shown;
  }
  // What the page draws wider than the canvas measured (a zoom level's rounding) steps back.
  for (let round = 0; round < 4 && cut.length > 0; round++) {
    cut = cut.filter((job) => job.fitting.shown !== '…' && !drawnFits(job.node, job.fitting.lines));
    for (const job of cut) {
      const longest = job.fitting.shown.length;
      job.fitting.shown = longestFit(job.fitting.text, (shown) => shown.length < longest && fitsIn(shown, job.fitting.lines, job.width, job.measure));
      job.node.textContent = job.fitting.shown;
    }
  }
  for (const node of nodes) fittings.get(node)!.width = contentWidth(node);
}

function wait(nodes: Iterable<HTMLElement>): void {
  for (const node of nodes) waiting.add(node);
  if (queued) return;
  queued = true;
  queueMicrotask(fitWaiting);
}

// Fits again whenever what the cut depends on changes: the node's width, the zoom level (the
// window's width in CSS pixels changes with it, and a text's width does not scale exactly with
// the zoom), and the faces the text is drawn in once they have loaded.
let observer: ResizeObserver | null | undefined;
function watch(node: HTMLElement): void {
  if (observer === undefined) {
    observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver((entries) => {
            for (const entry of entries) {
              const node = entry.target as HTMLElement;
              const fitting = fittings.get(node);
              if (fitting && Math.abs(entry.contentRect.width - fitting.width) > SLACK_PX) waiting.add(node);
            }
            fitWaiting();
          });
    const all = () => wait(fittings.keys());
    window.addEventListener('resize', all);
    document.fonts?.addEventListener('loadingdone', all);
  }
  observer?.observe(node);
}

export type FitValue = string | { text: string; lines: number };
const read = (value: FitValue) => (typeof value === 'string' ? { text: value, lines: 1 } : value);

export function fitText(node: HTMLElement, value: FitValue) {
  const { text, lines } = read(value);
  fittings.set(node, { text, lines, shown: text, width: -1 });
  node.textContent = text;
  // The cut is this one's: the engine's own ellipsis would take a whole word away from a text
  // that overflows by the fraction of a pixel the slack allows.
  node.style.textOverflow = 'clip';
  watch(node);
  wait([node]);
  return {
    update(next: FitValue) {
      const fitting = fittings.get(node);
      const { text, lines } = read(next);
      if (!fitting || (fitting.text === text && fitting.lines === lines)) return;
      fitting.text = text;
      fitting.lines = lines;
      wait([node]);
    },
    destroy() {
      fittings.delete(node);
      waiting.delete(node);
      observer?.unobserve(node);
    },
  };
}
