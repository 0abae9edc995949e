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

// A file the author chose in the open dialog: its name and its bytes, base64.
export interface ChosenFile {
  name: string;
  bytes: string;
}

export const importing = {
  // null when the author dismissed the dialog; rejects with the reason the file could not be read.
  openTextFile: (): Promise<ChosenFile | null> => invoke('open_text_file'),
  importNovel: (content: string, novelType: string, language?: string | null): Reply<ImportResult> =>
    invoke('import_novel', { content, novelType, language }),
  importNovelData: (novelId: number, lang: string, content: string): Reply<DataImportResult> =>
    invoke('import_novel_data', { novelId, lang, content }),
};
