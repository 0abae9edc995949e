// The commands the export page sends.
import { invoke } from '../../bridge';
import type { CommandResponse } from '../../types';
import type {
  ChapterPacing,
  ChapterParagraphsLanguage,
  ChapterStyle,
  Conversation,
  Exchange,
  ExportNovel,
  KnowledgeEntry,
  RepetitionAnalysis,
  VersionGroup,
} from './records';

type Reply<T> = Promise<CommandResponse<T>>;

export const exportCommands = {
  getExportData: (novelId: number, lang: string): Reply<ExportNovel> => invoke('get_export_data', { novelId, lang }),
  getChapterVersions: (chapterId: number): Reply<VersionGroup[]> => invoke('get_chapter_versions', { chapterId }),
  getNovelVersions: (novelId: number): Reply<VersionGroup[]> => invoke('get_novel_versions', { novelId }),
  getKnowledgeList: (novelId: number, limit: number, offset: number): Reply<KnowledgeEntry[]> =>
    invoke('get_knowledge_list', { novelId, q: '', limit, offset }),
  getParagraphsLanguage: (novelId: number): Reply<ChapterParagraphsLanguage[]> =>
    invoke('get_paragraphs_language', { novelId }),
  getNovelPacing: (novelId: number): Reply<ChapterPacing[]> => invoke('get_novel_pacing', { novelId }),
  getNovelStyle: (novelId: number): Reply<ChapterStyle[]> => invoke('get_novel_style', { novelId }),
  analyzeChapter: (chapterId: number): Reply<RepetitionAnalysis> => invoke('analyze_chapter', { chapterId }),
  analyzeNovel: (novelId: number): Reply<RepetitionAnalysis> => invoke('analyze_novel', { novelId }),
  getConversations: (novelId: number, fromDate: string | null, toDate: string | null, limit: number, offset: number): Reply<Conversation[]> =>
    invoke('get_conversations', { novelId, fromDate, toDate, limit, offset }),
  getConversationMessages: (convId: number): Reply<Exchange[]> => invoke('get_conversation_messages', { convId }),
  saveTxtFile: (content: string, filename: string): Reply<string> => invoke('save_txt_file', { content, filename }),
  saveDocxFile: (content: string, filename: string, lang: string): Reply<string> =>
    invoke('save_docx_file', { content, filename, lang }),
  saveEpubFile: (content: string, filename: string, lang: string): Reply<string> =>
    invoke('save_epub_file', { content, filename, lang }),
  saveFb2File: (content: string, filename: string, lang: string): Reply<string> =>
    invoke('save_fb2_file', { content, filename, lang }),
};
