// Marking stretches of a text with the CSS Custom Highlight API. The text stays one text node and
// the marks are painted over it: letters keep their joined forms across a mark's edge (an Arabic
// match inside a word), and nothing of the text ever becomes markup.
import { mergeRanges, type Range as TextRange } from '$lib/highlight';

// Each name is drawn by its ::highlight() rule in app.css.
export type MarkName = 'match' | 'search-match' | 'edit-match';

const highlights = new Map<MarkName, Highlight>();

function highlightOf(name: MarkName): Highlight | null {
  if (typeof CSS === 'undefined' || !CSS.highlights || typeof Highlight !== 'function') return null;
  let highlight = highlights.get(name);
  if (!highlight) {
    highlight = new Highlight();
    highlights.set(name, highlight);
  }
  if (CSS.highlights.get(name) !== highlight) CSS.highlights.set(name, highlight);
  return highlight;
}

// Makes `text` the only child of `node` and marks its `ranges` (offsets into `text`); answers
// what takes the marks away again.
export function markText(node: HTMLElement, text: string, ranges: TextRange[], name: MarkName): () => void {
  node.textContent = text;
  const textNode = node.firstChild;
  const highlight = highlightOf(name);
  if (!textNode || !highlight) return () => {};
  const held = mergeRanges(ranges)
    .filter((range) => range.start < range.end && range.end <= text.length)
    .map(({ start, end }) => {
      const range = document.createRange();
      range.setStart(textNode, start);
      range.setEnd(textNode, end);
      highlight.add(range);
      return range;
    });
  return () => {
    for (const range of held) highlight.delete(range);
  };
}
