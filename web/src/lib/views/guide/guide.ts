// Filtering and marking the guide.
import { searchRanges, type Range } from '$lib/highlight';
import type { GuideBlock, GuidePage, GuideSection } from './content';

// The text a block is searched by.
export function blockText(block: GuideBlock): string {
  switch (block.kind) {
    case 'subheading':
    case 'para':
    case 'note':
      return block.text;
    case 'list':
      return block.items.join(' ');
    case 'table':
      return [...block.headers, ...block.rows.flat()].join(' ');
  }
}

// `query` trimmed and lower-cased; an empty one matches every page.
export function pageMatches(page: GuidePage, query: string): boolean {
  if (query === '') return true;
  if (page.title.toLowerCase().includes(query)) return true;
  return page.blocks.some((block) => blockText(block).toLowerCase().includes(query));
}

export function shownSections(sections: GuideSection[], language: string, search: string): GuideSection[] {
  const query = search.trim().toLowerCase();
  return sections.filter((section) => pageMatches(language === 'ar' ? section.ar : section.en, query));
}

// Paths and tags ("~/.local/share/VarnoNovels", "###NOVEL") kept left to right inside Arabic
// sentences: each run is wrapped in bidi isolation marks (LRI ... PDI); a text that is one run
// alone (a tag cell, already laid left to right) is left as it is.
const leftToRightRun = /(?:[$~]?[\w.$~-]*\/[\w./$~-]*[\w$~-]|#{3}[A-Z]+)/g;
export function isolateRuns(text: string): string {
  return text.replace(leftToRightRun, (run) => (run === text.trim() ? run : `\u2066${run}\u2069`));
}

// Every occurrence of the trimmed query, taken literally, case ignored.
export function markRanges(text: string, search: string): Range[] {
  return searchRanges(text, search.trim());
}

// Tags, keys and figures ("###NOVEL", "Ctrl + 0", "1.5B") read left to right even inside Arabic.
const LEFT_TO_RIGHT_CELL = /^[#A-Za-z0-9_/%\\.\-:\s]+$/u;

export function cellDirection(text: string): 'ltr' | 'auto' {
  return LEFT_TO_RIGHT_CELL.test(text.trim()) ? 'ltr' : 'auto';
}
