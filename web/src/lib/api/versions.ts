import { invoke } from './bridge';
import type { Reply } from './response';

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
  getParagraphVersions: (paragraphId: number): Reply<ParagraphVersion[]> =>
    invoke('get_paragraph_versions', { paragraphId }),
  restoreVersion: (paragraphId: number, versionId: number): Reply<boolean> =>
    invoke('restore_paragraph_version', { paragraphId, versionId }),
  deleteParagraphVersion: (versionId: number): Reply<boolean> => invoke('delete_paragraph_version', { versionId }),
  getChapterVersions: (chapterId: number): Reply<ParagraphVersionGroup[]> =>
    invoke('get_chapter_versions', { chapterId }),
  getNovelVersions: (novelId: number): Reply<ParagraphVersionGroup[]> => invoke('get_novel_versions', { novelId }),
};
