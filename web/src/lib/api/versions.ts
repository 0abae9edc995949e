import { invoke } from './bridge';
import type { Response } from './response';

export interface ParagraphVersion {
  id: number;
  paragraph_id: number;
  old_text: string;
  created_at: string;
}

// A paragraph's earlier texts, newest first; the chapter fields come with the novel's list only.
export interface ParagraphVersionGroup {
  paragraph_id: number;
  para_number: number;
  chapter_number?: number;
  chapter_title?: string | null;
  versions: { id: number; old_text: string; created_at: string }[];
}

export const versions = {
  getParagraphVersions: (paragraphId: number): Response<ParagraphVersion[]> =>
    invoke('get_paragraph_versions', { paragraphId }),
  restoreVersion: (paragraphId: number, versionId: number): Response<boolean> =>
    invoke('restore_paragraph_version', { paragraphId, versionId }),
  deleteParagraphVersion: (versionId: number): Response<boolean> => invoke('delete_paragraph_version', { versionId }),
  getChapterVersions: (chapterId: number): Response<ParagraphVersionGroup[]> =>
    invoke('get_chapter_versions', { chapterId }),
  getNovelVersions: (novelId: number): Response<ParagraphVersionGroup[]> => invoke('get_novel_versions', { novelId }),
};
