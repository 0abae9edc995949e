// The data commands with their argument names and defaults. Results are returned unchanged:
// callers read `success` and `data` themselves.
import { invoke } from './bridge';
import type {
  Chapter,
  ChatMessageHit,
  CommandResponse,
  Conversation,
  Critique,
  CritiqueForReview,
  KnowledgeEntry,
  Message,
  Novel,
  OrderUpdate,
  Paragraph,
  ParagraphVersion,
  ParagraphVersionGroup,
  SearchResults,
} from './types';

type R<T> = Promise<CommandResponse<T>>;
type Id = number;
type OptionalId = number | null | undefined;

export interface ImportResult {
  novel_id: number;
  novel_title: string;
  chapter_count: number;
  paragraph_count: number;
}

export class ApiClient {
  getNovels = (): R<Novel[]> => invoke('get_novels');
  createNovel = (title: string, language: string): R<Novel> => invoke('create_novel', { title, language });
  updateNovel = (novelId: Id, title: string): R<boolean> => invoke('update_novel', { novelId, title });
  deleteNovel = (novelId: Id): R<boolean> => invoke('delete_novel', { novelId });

  getChapters = (novelId: Id): R<Chapter[]> => invoke('get_chapters', { novelId });
  createChapter = (novelId: Id, chapterNumber: number, title = ''): R<Chapter> =>
    invoke('create_chapter', { novelId, chapterNumber, title });
  updateChapterTitle = (chapterId: Id, newTitle: string): R<boolean> =>
    invoke('update_chapter_title', { chapterId, newTitle });
  updateChapterNumber = (chapterId: Id, newNumber: number): R<boolean> =>
    invoke('update_chapter_number', { chapterId, newNumber });
  deleteChapter = (chapterId: Id): R<boolean> => invoke('delete_chapter', { chapterId });

  getParagraphs = (chapterId: Id): R<Paragraph[]> => invoke('get_paragraphs', { chapterId });
  createParagraph = (chapterId: Id, paragraphNumber: number, text: string): R<Paragraph> =>
    invoke('create_paragraph', { chapterId, paragraphNumber, text });
  updateParagraph = (paragraphId: Id, newText: string): R<boolean> =>
    invoke('update_paragraph', { paragraphId, newText });
  restoreVersion = (paragraphId: Id, versionId: Id): R<boolean> =>
    invoke('restore_paragraph_version', { paragraphId, versionId });
  getParagraphVersions = (paragraphId: Id): R<ParagraphVersion[]> =>
    invoke('get_paragraph_versions', { paragraphId });
  deleteParagraphVersion = (versionId: Id): R<boolean> => invoke('delete_paragraph_version', { versionId });
  deleteParagraph = (paragraphId: Id): R<boolean> => invoke('delete_paragraph', { paragraphId });
  updateParagraphsOrder = (updates: OrderUpdate[]): R<boolean> => invoke('update_paragraphs_order', { updates });
  updateChaptersOrder = (updates: OrderUpdate[]): R<boolean> => invoke('update_chapters_order', { updates });

  search = (q: string, novelId: OptionalId, limit = 50, offset = 0): R<SearchResults> =>
    invoke('search_text', { q, novelId, limit, offset });
  searchExact = (phrase: string, novelId: OptionalId, limit = 50): R<SearchResults> =>
    invoke('search_exact', { phrase, novelId, limit });

  analyzeNovel = <T = unknown>(novelId: Id): R<T> => invoke('analyze_novel', { novelId });
  analyzeChapter = <T = unknown>(chapterId: Id): R<T> => invoke('analyze_chapter', { chapterId });
  getChaptersLanguage = <T = unknown>(novelId: Id): R<T> => invoke('get_chapters_language', { novelId });
  getNovelPacing = <T = unknown>(novelId: Id): R<T> => invoke('get_novel_pacing', { novelId });
  getParagraphsLanguage = <T = unknown>(novelId: Id): R<T> => invoke('get_paragraphs_language', { novelId });
  getNovelStyle = <T = unknown>(novelId: Id): R<T> => invoke('get_novel_style', { novelId });

  importNovel = (content: string, novelType: string, language?: string | null): R<ImportResult> =>
    invoke('import_novel', { content, novelType, language });
  importNovelData = (novelId: Id, lang: string, content: string): R<{ imported: number; skipped: number }> =>
    invoke('import_novel_data', { novelId, lang, content });
  getExportData = <T = unknown>(novelId: Id, lang: string): R<T> => invoke('get_export_data', { novelId, lang });
  saveTxtFile = (content: string, filename: string): R<string> => invoke('save_txt_file', { content, filename });
  saveDocxFile = (content: string, filename: string, lang: string): R<string> =>
    invoke('save_docx_file', { content, filename, lang });
  saveEpubFile = (content: string, filename: string, lang: string): R<string> =>
    invoke('save_epub_file', { content, filename, lang });
  saveFb2File = (content: string, filename: string, lang: string): R<string> =>
    invoke('save_fb2_file', { content, filename, lang });

  createCritique = (novelId: Id, chapterId: OptionalId, paraId: OptionalId, ctype: string, text: string, label = ''): R<Critique> =>
    invoke('create_critique', { novelId, chapterId, paraId, ctype, text, label });
  getCritiques = (novelId: Id, ctype: string, chapterId?: OptionalId): R<Critique[]> =>
    invoke('get_critiques', { novelId, ctype, chapterId });
  getRecentCritiques = (limit = 20): R<Critique[]> => invoke('get_recent_critiques', { limit });
  deleteCritique = (critiqueId: Id): R<boolean> => invoke('delete_critique', { critiqueId });
  listCritiquesForReview = (novelId: Id, q = '', limit = 50, offset = 0): R<CritiqueForReview[]> =>
    invoke('list_critiques_for_review', { novelId, q, limit, offset });
  setCritiqueSkipped = (critiqueId: Id, skipped: boolean): R<boolean> =>
    invoke('set_critique_skipped', { critiqueId, skipped });

  getChapterVersions = (chapterId: Id): R<ParagraphVersionGroup[]> => invoke('get_chapter_versions', { chapterId });
  getNovelVersions = (novelId: Id): R<ParagraphVersionGroup[]> => invoke('get_novel_versions', { novelId });

  getKnowledgeList = (novelId: Id, q = '', limit = 50, offset = 0): R<KnowledgeEntry[]> =>
    invoke('get_knowledge_list', { novelId, q, limit, offset });
  invalidateDataKv = (novelId: Id): Promise<null> => invoke('invalidate_data_kv', { novelId });
  createKnowledgeEntry = (novelId: Id, title: string, section: string, content: string, lang = 'ar'): R<KnowledgeEntry> =>
    invoke('create_knowledge_entry', { novelId, title, section, content, lang });
  updateKnowledgeEntry = (entryId: Id, title?: string, section?: string, content?: string): R<boolean> =>
    invoke('update_knowledge_entry', { entryId, title, section, content });
  deleteKnowledgeEntry = (entryId: Id): R<boolean> => invoke('delete_knowledge_entry', { entryId });

  createConversation = (novelId: OptionalId): R<Conversation> => invoke('create_conversation', { novelId });
  addExchange = (convId: Id, user: string, assistant: string): R<Message> =>
    invoke('add_exchange', { convId, user, assistant });
  deleteExchange = (id: Id): R<boolean> => invoke('delete_exchange', { id });
  updateLastAssistantMessage = (convId: Id, content: string): R<boolean> =>
    invoke('update_last_assistant_message', { convId, content });
  getConversations = (novelId: OptionalId, fromDate?: string | null, toDate?: string | null, limit = 50, offset = 0): R<Conversation[]> =>
    invoke('get_conversations', { novelId, fromDate, toDate, limit, offset });
  getConversationMessages = (convId: Id): R<Message[]> => invoke('get_conversation_messages', { convId });
  updateConversationTitle = (convId: Id, title: string): R<boolean> =>
    invoke('update_conversation_title', { convId, title });
  deleteConversation = (convId: Id): R<boolean> => invoke('delete_conversation', { convId });
  getRecentChatsForContext = <T = unknown>(novelId: Id, limit = 3): R<T> =>
    invoke('get_recent_chats_for_context', { novelId, limit });
  searchChatMessages = (novelId: Id, query: string): R<ChatMessageHit[]> =>
    invoke('search_chat_messages', { novelId, query });
  listChatMessages = (novelId: Id, q = '', limit = 50, offset = 0): R<ChatMessageHit[]> =>
    invoke('list_chat_messages', { novelId, q, limit, offset });
}

export const api = new ApiClient();
