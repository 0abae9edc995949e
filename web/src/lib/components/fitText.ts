// Shows `text` in the node, cut with "…" when it is wider than the node: after the last whole
// word that fits, or, when not even the first word fits, between two letters (never inside a
// letter and its marks). The text itself is cut, not the drawn line, so the cut falls at the
// text's logical end whatever its direction: a drawn line of mixed directions would be cut at
// its visual end, which can be the start of a word. The node must not wrap and must hide what
// overflows.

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

// The longest cut of `text` (a prefix and "…") for which `fits` holds, or "…" alone.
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

// Fractions of a pixel that the measures may differ by for a text that fits: at a zoom level
// other than 100 % the engine rounds a box's integer widths (scrollWidth, clientWidth) each its
// own way, which made every title, "Ash" included, look one pixel too wide at 150 %.
const SLACK_PX = 0.5;

// Whether the node's text, drawn on one line, fits the width its box can take: the text's own
// width against the box's content width, both unrounded. A box sized by its content (up to a
// maximum width) is as wide as a text that fits, and narrower than one that does not.
function textFits(node: HTMLElement): boolean {
  const range = document.createRange();
  // Without a layout engine (the unit tests' document) nothing has a width: everything fits.
  if (typeof range.getBoundingClientRect !== 'function') return true;
  range.selectNodeContents(node);
  const text = range.getBoundingClientRect().width;
  const style = getComputedStyle(node);
  const sides = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'] as const;
  const box = node.getBoundingClientRect().width - sides.reduce((sum, side) => sum + (parseFloat(style[side]) || 0), 0);
  return text <= box + SLACK_PX;
}

// Fits again whenever what the cut depends on changes: the node's width, the zoom level (the
// window's width in CSS pixels changes with it, and a text's width does not scale exactly with
// the zoom), and the faces the text is drawn in once they have loaded.
export function fitText(node: HTMLElement, text: string) {
  let current = text;
  const fits = (shown: string) => {
    node.textContent = shown;
    return textFits(node);
  };
  const fit = () => {
    node.textContent = longestFit(current, fits);
  };
  const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(fit);
  observer?.observe(node);
  window.addEventListener('resize', fit);
  document.fonts?.addEventListener('loadingdone', fit);
  fit();
  return {
    update(next: string) {
      current = next;
      fit();
    },
    destroy() {
      observer?.disconnect();
      window.removeEventListener('resize', fit);
      document.fonts?.removeEventListener('loadingdone', fit);
    },
  };
}
