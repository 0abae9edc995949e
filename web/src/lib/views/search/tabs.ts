// The tabs of the search page, in their order. A tab is offered only once its table exists: a
// row whose `table` is null is not built yet and shows no tab.
import type { Component } from 'svelte';
import type { TextKey } from '$lib/i18n/i18n.svelte';
import type { SearchTab } from '$lib/stores/ui.svelte';
import ChatHistoryTable from '../chat/ChatHistoryTable.svelte';
import KnowledgeTable from '../data/KnowledgeTable.svelte';
import CritiqueReviewTable from '../review/CritiqueReviewTable.svelte';
import SearchResults from './SearchResults.svelte';

// What the page asks of every tab's table.
export interface SearchTable {
  search(text: string): void;
  openAdd?(): void;
}

export interface SearchTabRow {
  tab: SearchTab;
  label: TextKey;
  placeholder: TextKey;
  table: Component<Record<string, never>, SearchTable> | null;
}

export const SEARCH_TABS: SearchTabRow[] = [
  { tab: 'novel', label: 'search_tabNovel', placeholder: 'searchPlaceholder', table: SearchResults },
  { tab: 'data', label: 'search_tabData', placeholder: 'knowledgeSearch', table: KnowledgeTable },
  { tab: 'critique', label: 'search_tabCritique', placeholder: 'reviewsSearch', table: CritiqueReviewTable },
  // The chat history table.
  { tab: 'chats', label: 'search_tabChats', placeholder: 'chats_searchPlaceholder', table: ChatHistoryTable },
];

export const offeredTabs = (): SearchTabRow[] => SEARCH_TABS.filter((row) => row.table !== null);

// The row shown for the tab the interface state names; a tab not offered shows the first one.
export function shownTab(tab: SearchTab): SearchTabRow {
  const offered = offeredTabs();
  return offered.find((row) => row.tab === tab) ?? offered[0];
}
