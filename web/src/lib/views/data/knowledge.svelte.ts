// The state of the novel data table: the loaded entries, filter, sorting, paging, the form and
// the delete confirmation. Every change of the entries makes the novel's cached data state stale.
import { api } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import { dataPrime } from '$lib/stores/dataPrime.svelte';
import type { KnowledgeEntry } from '$lib/api';
import { countWords } from '$lib/words';
import { DEFAULT_SECTION, isKnownSection, sectionName } from './sections';

export const KNOWLEDGE_PAGE_SIZE = 50;
export const MIN_CONTENT_WORDS = 3;
export const MAX_CONTENT_WORDS = 150;

export type SortColumn = 'section' | 'title';
export type CounterLevel = 'normal' | 'under' | 'over';

export function contentCounterLevel(content: string): CounterLevel {
  const words = countWords(content);
  if (words > MAX_CONTENT_WORDS) return 'over';
  if (words < MIN_CONTENT_WORDS && content.trim() !== '') return 'under';
  return 'normal';
}

export class KnowledgeTableState {
  entries = $state<KnowledgeEntry[]>([]);
  filter = $state('');
  loading = $state(false);
  failed = $state(false);
  loadingMore = $state(false);
  hasMore = $state(false);
  sortColumn = $state<SortColumn | null>(null);
  sortDirection = $state<'asc' | 'desc'>('asc');

  formOpen = $state(false);
  editing = $state<KnowledgeEntry | null>(null);
  section = $state(DEFAULT_SECTION);
  title = $state('');
  content = $state('');
  saving = $state(false);
  confirmDeleteId = $state<number | null>(null);

  novelId = $state<number | null>(null);
  // Answers of a load that a newer load replaced are dropped.
  private run = 0;

  words = $derived(countWords(this.content));
  counterLevel = $derived(contentCounterLevel(this.content));
  canSave = $derived(
    this.novelId !== null &&
      !this.saving &&
      this.title.trim() !== '' &&
      this.content.trim() !== '' &&
      this.words >= MIN_CONTENT_WORDS &&
      this.words <= MAX_CONTENT_WORDS,
  );

  // The loaded entries in the chosen order; without a sort column, the backend's order.
  shown = $derived.by(() => {
    const column = this.sortColumn;
    if (column === null) return this.entries;
    const lang = i18n.language === 'ar' ? 'ar' : 'en';
    const collator = new Intl.Collator(lang);
    const key = (entry: KnowledgeEntry) => (column === 'section' ? sectionName(entry.section, lang) : entry.title);
    const sign = this.sortDirection === 'asc' ? 1 : -1;
    return [...this.entries].sort((a, b) => sign * collator.compare(key(a), key(b)));
  });

  // The first page for the novel with the current filter.
  async load(novelId: number | null): Promise<void> {
    const run = ++this.run;
    this.novelId = novelId;
    this.loadingMore = false;
    if (novelId === null) {
      this.entries = [];
      this.hasMore = false;
      this.failed = false;
      this.loading = false;
      return;
    }
    this.loading = true;
    this.failed = false;
    try {
      const response = await api.getKnowledgeList(novelId, this.filter, KNOWLEDGE_PAGE_SIZE, 0);
      if (run !== this.run) return;
      if (response.success) {
        this.entries = response.data ?? [];
        this.hasMore = this.entries.length >= KNOWLEDGE_PAGE_SIZE;
      } else {
        this.failed = true;
      }
    } catch {
      if (run === this.run) this.failed = true;
    } finally {
      if (run === this.run) this.loading = false;
    }
  }

  // A new novel starts unfiltered.
  async openNovel(novelId: number | null): Promise<void> {
    this.filter = '';
    this.confirmDeleteId = null;
    await this.load(novelId);
  }

  async search(text: string): Promise<void> {
    this.filter = text;
    await this.load(this.novelId);
  }

  async loadMore(): Promise<void> {
    const novelId = this.novelId;
    if (novelId === null || this.loading || this.loadingMore || !this.hasMore) return;
    const run = this.run;
    this.loadingMore = true;
    try {
      const response = await api.getKnowledgeList(novelId, this.filter, KNOWLEDGE_PAGE_SIZE, this.entries.length);
      if (run !== this.run) return;
      if (response.success) {
        const page = response.data ?? [];
        this.entries = [...this.entries, ...page];
        this.hasMore = page.length >= KNOWLEDGE_PAGE_SIZE;
      }
    } catch {
      // A failed further page leaves the loaded entries as they are.
    } finally {
      if (run === this.run) this.loadingMore = false;
    }
  }

  // Ascending, then descending, then the backend's order again.
  toggleSort(column: SortColumn): void {
    if (this.sortColumn !== column) {
      this.sortColumn = column;
      this.sortDirection = 'asc';
    } else if (this.sortDirection === 'asc') {
      this.sortDirection = 'desc';
    } else {
      this.sortColumn = null;
      this.sortDirection = 'asc';
    }
  }

  openAdd(): void {
    this.editing = null;
    this.section = DEFAULT_SECTION;
    this.title = '';
    this.content = '';
    this.formOpen = true;
  }

  openEdit(entry: KnowledgeEntry): void {
    this.editing = entry;
    this.section = isKnownSection(entry.section) ? entry.section : DEFAULT_SECTION;
    this.title = entry.title;
    this.content = entry.content;
    this.formOpen = true;
  }

  closeForm(): void {
    this.formOpen = false;
    this.editing = null;
  }

  async save(): Promise<void> {
    const novelId = this.novelId;
    if (!this.canSave || novelId === null) return;
    const editing = this.editing;
    if (editing && editing.section === this.section && editing.title === this.title && editing.content === this.content) {
      this.closeForm();
      return;
    }
    this.saving = true;
    try {
      const response = editing
        ? await api.updateKnowledgeEntry(editing.id, this.title, this.section, this.content)
        : await api.createKnowledgeEntry(novelId, this.title, this.section, this.content, i18n.language);
      if (!response.success) return;
      this.closeForm();
      await invalidateNovelData(novelId);
      await this.load(novelId);
    } catch (error) {
      console.error('saving a knowledge entry failed:', error);
    } finally {
      this.saving = false;
    }
  }

  async remove(entryId: number): Promise<void> {
    const novelId = this.novelId;
    try {
      await api.deleteKnowledgeEntry(entryId);
    } catch (error) {
      console.error('delete_knowledge_entry failed:', error);
    }
    this.confirmDeleteId = null;
    if (novelId === null) return;
    await invalidateNovelData(novelId);
    await this.load(novelId);
  }
}

// The novel's cached data state no longer matches its entries: its files go, and the priming
// state is read again for the interface language.
export async function invalidateNovelData(novelId: number): Promise<void> {
  try {
    await api.invalidateDataKv(novelId);
  } catch (error) {
    console.error('invalidate_data_kv failed:', error);
  }
  await dataPrime.refresh(novelId, i18n.language);
}
