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

export function fitText(node: HTMLElement, text: string) {
  let current = text;
  const fits = (shown: string) => {
    node.textContent = shown;
    return node.scrollWidth <= node.clientWidth;
  };
  const fit = () => {
    node.textContent = longestFit(current, fits);
  };
  const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(fit);
  observer?.observe(node);
  fit();
  return {
    update(next: string) {
      current = next;
      fit();
    },
    destroy() {
      observer?.disconnect();
    },
  };
}
