// The import page's state and actions: a novel file, a novel-data file and the demo novel.
import { api, type DataImportResult, type ImportResult, type TextEncodingName } from '$lib/api';
import { rejectionText } from '$lib/errors';
import { i18n, type TextKey } from '$lib/i18n/i18n.svelte';
import { importActivity } from '$lib/stores/imports.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { invalidateNovelData } from '../data/knowledge.svelte';

export type ImportTab = 'novel' | 'data' | 'demo';

// One file tab: the chosen file, the encoding it was read in, and the last import's outcome. The
// file's text stays in the backend under the tab's slot.
export class FileSlot<R> {
  name = $state('');
  // Whether the chosen file holds text to import.
  hasText = $state(false);
  encoding = $state<TextEncodingName | null>(null);
  busy = $state(false);
  failed = $state(false);
  result = $state<R | null>(null);
  // The text shown under the box, or '' for none.
  error = $state<TextKey | ''>('');

  constructor(readonly slot: string) {}

  // Shows the dialog; the backend keeps the chosen file's text. A dismissed dialog changes nothing.
  async choose(): Promise<void> {
    let chosen;
    try {
      chosen = await api.openTextFile(this.slot);
    } catch (error) {
      console.error('open_text_file failed:', error);
      this.refuse(openFailureText(rejectionText(error)));
      return;
    }
    if (chosen === null) return;
    this.result = null;
    this.failed = false;
    if (!chosen.name.toLowerCase().endsWith('.txt')) {
      this.refuse('imp_dataIncompatible');
      return;
    }
    if (chosen.encoding === null) {
      this.refuse('imp_unreadable');
      return;
    }
    this.name = chosen.name;
    this.hasText = chosen.length > 0;
    this.encoding = chosen.encoding;
    this.error = '';
  }

  private refuse(error: TextKey): void {
    this.result = null;
    this.failed = false;
    this.name = '';
    this.hasText = false;
    this.encoding = null;
    this.error = error;
  }

  // Runs one import of the slot's file; any answer without success and data is a failure, and
  // the file stays.
  async run(send: (slot: string) => Promise<{ success: boolean; data: R | null }>): Promise<R | null> {
    if (!this.hasText || this.busy) return null;
    this.busy = true;
    this.failed = false;
    this.result = null;
    this.error = '';
    try {
      const response = await send(this.slot);
      if (response.success && response.data) {
        this.result = response.data;
        return response.data;
      }
    } catch (error) {
      console.error('import failed:', error);
    } finally {
      this.busy = false;
    }
    this.failed = true;
    this.error = 'imp_dataIncompatible';
    return null;
  }
}

// The backend's reason for refusing a chosen path, as the author reads it.
const OPEN_FAILURES: Record<string, TextKey> = {
  too_large: 'imp_tooLarge',
  is_directory: 'imp_isFolder',
  not_regular_file: 'imp_notRegularFile',
};
export const openFailureText = (reason: string): TextKey => OPEN_FAILURES[reason] ?? 'imp_readFailed';

export const demoPresent = (lang: string): boolean =>
  novelStore.novels.some((novel) => novel.type === 'trial' && novel.language === lang);

export class Importer {
  tab = $state<ImportTab>('novel');
  novel = new FileSlot<ImportResult>('novel');
  data = new FileSlot<DataImportResult>('data');
  demoBusy = $state(false);
  demoFailed = $state(false);

  async importNovel(): Promise<void> {
    const result = await this.novel.run((slot) => importActivity.track(() => api.importNovelFile(slot, 'import', i18n.language)));
    if (result) await openImported(result.novel_id);
  }

  // Entries added to the novel make its cached data state stale, as the data table's own
  // changes do.
  async importData(): Promise<void> {
    const novelId = novelStore.currentNovelId;
    if (novelId === null) return;
    const lang = i18n.language;
    const result = await this.data.run((slot) => importActivity.track(() => api.importNovelDataFile(novelId, lang, slot)));
    if (result) await invalidateNovelData(novelId);
  }

  async importDemo(): Promise<void> {
    const lang = i18n.language;
    if (this.demoBusy || demoPresent(lang)) return;
    this.demoBusy = true;
    this.demoFailed = false;
    try {
      // Both steps count as one import for the window's close.
      const novelId = await importActivity.track(async (kept) => {
        const novel = await api.importNovel(await fetchAsset(`/demo/${lang}/novel.txt`), 'trial', lang);
        if (!novel.success || !novel.data) throw new Error(novel.error ?? 'import_novel failed');
        kept();
        try {
          await api.importNovelData(novel.data.novel_id, lang, await fetchAsset(`/demo/${lang}/data.txt`));
        } catch (error) {
          console.error('demo data import failed:', error);
          this.demoFailed = true;
        }
        return novel.data.novel_id;
      });
      await openImported(novelId);
    } catch (error) {
      console.error('demo import failed:', error);
      this.demoFailed = true;
    } finally {
      this.demoBusy = false;
    }
  }
}

async function fetchAsset(path: string): Promise<string> {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return response.text();
}

async function openImported(novelId: number): Promise<void> {
  await novelStore.loadNovels();
  novelStore.setCurrentNovel(novelId);
}
