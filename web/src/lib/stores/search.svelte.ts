// The search page's query, which the edit page highlights when opened from a search.
export class SearchStore {
  query = $state('');
}

export const searchStore = new SearchStore();
