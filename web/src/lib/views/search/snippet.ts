// The stretches of a search hit's snippet that match the query.
import { cleanPhrase, searchRanges, type Range } from '$lib/highlight';
import { countWords } from '$lib/words';

// The query loses its Arabic marks, tatweel and superscript alef; a query of several words marks
// each word on its own, a query of one word as a whole. The snippet is taken as it is, ignoring
// letter case only.
export function snippetRanges(snippet: string, query: string): Range[] {
  const cleaned = cleanPhrase(query);
  const words = countWords(query) > 1 ? cleaned.split(' ').filter((word) => word !== '') : [cleaned];
  return words.flatMap((word) => searchRanges(snippet, word));
}
