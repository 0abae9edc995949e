// The state of the novel data table: the loaded entries, filter, sorting, paging, the form and
// the delete confirmation. Every change of the entries makes the novel's cached data state stale.
import { api } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import { dataPrime } from '$lib/stores/dataPrime.svelte';
import { PagedList } from '$lib/stores/pagedList.svelte';
import type { KnowledgeEntry } from '$lib/api';
import { countWords } from '$lib/words';
import { DEFAULT_SECTION, formSection, sectionName } from './sections';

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

export class KnowledgeTableState extends PagedList<KnowledgeEntry, SortColumn> {
  constructor() {
    super({
      pageSize: KNOWLEDGE_PAGE_SIZE,
      fetch: (novelId, filter, limit, offset) => api.getKnowledgeList(novelId, filter, limit, offset),
      sortKey: (entry, column, lang) => (column === 'section' ? sectionName(entry.section, lang) : entry.title),
    });
  }

  get entries(): KnowledgeEntry[] {
    return this.items;
  }
  set entries(entries: KnowledgeEntry[]) {
    this.items = entries;
  }

  formOpen = $state(false);
  editing = $state<KnowledgeEntry | null>(null);
  section = $state(DEFAULT_SECTION);
  title = $state('');
  content = $state('');
  saving = $state(false);
  confirmDeleteId = $state<number | null>(null);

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

  // A new novel starts unfiltered.
  override async openNovel(novelId: number | null): Promise<void> {
    this.confirmDeleteId = null;
    await super.openNovel(novelId);
  }

  openAdd(): void {
    this.editing = null;
    this.section = DEFAULT_SECTION;
    this.title = '';
    this.content = '';
    this.formOpen = true;
  }

  // A section that is none of the 16 by either name (imported data may name any) is offered
  // beside them as stored, so that the entry keeps it unless the author picks another.
  otherSection = $derived(this.editing && formSection(this.editing.section) === null ? this.editing.section : null);
  // The section the form opened on.
  #openedSection = $state(DEFAULT_SECTION);

  // Whether the form differs from what it opened with.
  #changed(entry: KnowledgeEntry): boolean {
    return this.#openedSection !== this.section || entry.title !== this.title || entry.content !== this.content;
  }

  // Typed text the form would throw away: a new entry's title or content, or any change to the
  // entry being edited.
  unsaved = $derived(
    this.formOpen && (this.editing ? this.#changed(this.editing) : this.title.trim() !== '' || this.content.trim() !== ''),
  );

  openEdit(entry: KnowledgeEntry): void {
    this.editing = entry;
    this.section = formSection(entry.section) ?? entry.section;
    this.#openedSection = this.section;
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
    if (editing && !this.#changed(editing)) {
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
