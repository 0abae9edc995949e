// The export tree and the file writers. A writer answers `data` the written path, or `success`
// false with `data` "cancelled" when the author dismissed the save dialog.
import { invoke, invokePieces, invokeWithArgsPieces } from './bridge';
import type { Reply } from './response';

// One block of an export document, as the DOCX, EPUB and FB2 writers read it (sent as JSON text).
export interface ExportBlock {
  t: 'h1' | 'h2' | 'h3' | 'p' | 'blank' | 'table';
  v?: string;
  headers?: string[];
  rows?: string[][];
}

export interface ExportParagraph {
  id: number;
  number: number;
  text: string;
}

// A critique of the whole novel or of a chapter.
export interface ExportCritique {
  id: number;
  label: string;
  text: string;
  chapter_id: number | null;
  para_id: number | null;
}

export interface ExportParaCritique {
  id: number;
  label: string;
  text: string;
  para_number: number;
  para_id: number;
}

// `title` is never empty: an untitled chapter is named after its number in the export language.
export interface ExportChapter {
  id: number;
  number: number;
  title: string;
  paragraphs: ExportParagraph[];
  critiques: ExportCritique[];
  para_critiques: ExportParaCritique[];
}

export interface ExportNovel {
  novel_id: number;
  novel_title: string;
  chapters: ExportChapter[];
  novel_critiques: ExportCritique[];
}

export type ExportFormat = 'txt' | 'docx' | 'epub' | 'fb2';

const WRITERS: Record<ExportFormat, string> = {
  txt: 'save_txt_file',
  docx: 'save_docx_file',
  epub: 'save_epub_file',
  fb2: 'save_fb2_file',
};

export const exporting = {
  getExportData: (novelId: number, lang: string): Reply<ExportNovel> => invoke('get_export_data', { novelId, lang }),
  // The tree's answer as its JSON text in pieces, unread (a whole novel: read in a worker).
  getExportDataPieces: (novelId: number, lang: string): Promise<string[]> => invokePieces('get_export_data', { novelId, lang }),
  // The format's writer, with its arguments already written as JSON text, in pieces.
  saveExport: (format: ExportFormat, argsPieces: string[]): Reply<string> => invokeWithArgsPieces(WRITERS[format], argsPieces),
  saveTxtFile: (content: string, filename: string): Reply<string> => invoke('save_txt_file', { content, filename }),
  saveDocxFile: (content: string, filename: string, lang: string): Reply<string> =>
    invoke('save_docx_file', { content, filename, lang }),
  saveEpubFile: (content: string, filename: string, lang: string): Reply<string> =>
    invoke('save_epub_file', { content, filename, lang }),
  saveFb2File: (content: string, filename: string, lang: string): Reply<string> =>
    invoke('save_fb2_file', { content, filename, lang }),
};
