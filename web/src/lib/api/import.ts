// Importing tagged text: a whole novel, or a novel's data (knowledge entries).
import { invoke } from './bridge';
import type { Reply } from './response';

export interface ImportResult {
  novel_id: number;
  novel_title: string;
  chapter_count: number;
  paragraph_count: number;
  skipped: number;
}

export interface DataImportResult {
  imported: number;
  skipped: number;
}

export type TextEncodingName = 'utf-8' | 'utf-16le' | 'utf-16be' | 'windows-1256';

// A file the author chose in the open dialog. The backend keeps its text under the slot it was
// chosen for, so that the text never crosses to the page and back: `encoding` is what it was read
// in, null when its bytes are not text; `length` is the size of its text in bytes.
export interface ChosenFile {
  name: string;
  encoding: TextEncodingName | null;
  length: number;
}

export const importing = {
  // null when the author dismissed the dialog; rejects with the reason the file could not be read.
  openTextFile: (slot: string): Promise<ChosenFile | null> => invoke('open_text_file', { slot }),
  importNovel: (content: string, novelType: string, language?: string | null): Reply<ImportResult> =>
    invoke('import_novel', { content, novelType, language }),
  importNovelData: (novelId: number, lang: string, content: string): Reply<DataImportResult> =>
    invoke('import_novel_data', { novelId, lang, content }),
  // The same with the text of the file last chosen for `slot`.
  importNovelFile: (slot: string, novelType: string, language?: string | null): Reply<ImportResult> =>
    invoke('import_novel_file', { slot, novelType, language }),
  importNovelDataFile: (novelId: number, lang: string, slot: string): Reply<DataImportResult> =>
    invoke('import_novel_data_file', { novelId, lang, slot }),
};
