export type View =
  | 'chapters'
  | 'paragraphs'
  | 'search'
  | 'repetition'
  | 'export'
  | 'import'
  | 'trace'
  | 'critique'
  | 'rep_results'
  | 'edit'
  | 'models';

export type SearchTab = 'novel' | 'data' | 'critique' | 'chats';

export class UiStateStore {
  currentView = $state<View>('chapters');
  previousView = $state<View | ''>('paragraphs');
  currentEditParagraphId = $state<number | null>(null);
  isZenMode = $state(false);
  searchTab = $state<SearchTab>('novel');
  repSubTab = $state('repetition');
  repResultsQueries = $state<string[]>([]);
  repResultsTitle = $state('');
  showAbout = $state(false);
  showGuide = $state(false);

  toggleZenMode(): void {
    this.isZenMode = !this.isZenMode;
  }
}

export const ui = new UiStateStore();
