// The pieces of a search hit's snippet, its matches of the query marked. The snippet is split
// into text pieces that the view renders as text nodes: nothing here becomes markup.
import { cleanPhrase, searchRanges, splitPieces, type Piece } from '$lib/highlight';
import { countWords } from '$lib/words';

// The query loses its Arabic marks, tatweel and superscript alef; a query of several words marks
// each word on its own, a query of one word as a whole. The snippet is taken as it is, ignoring
// letter case only.
export function snippetPieces(snippet: string, query: string): Piece[] {
  const cleaned = cleanPhrase(query);
  const words = countWords(query) > 1 ? cleaned.split(' ').filter((word) => word !== '') : [cleaned];
  return splitPieces(snippet, words.flatMap((word) => searchRanges(snippet, word)));
}
