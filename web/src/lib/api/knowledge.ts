import { invoke } from './bridge';
import type { Reply } from './response';

export interface KnowledgeEntry {
  id: number;
  novel_id: number | null;
  section: string;
  title: string;
  content: string;
  lang: string;
  created_at: string;
}

export const knowledge = {
  getKnowledgeList: (novelId: number, q = '', limit = 50, offset = 0): Reply<KnowledgeEntry[]> =>
    invoke('get_knowledge_list', { novelId, q, limit, offset }),
  createKnowledgeEntry: (novelId: number, title: string, section: string, content: string, lang = 'ar'): Reply<KnowledgeEntry> =>
    invoke('create_knowledge_entry', { novelId, title, section, content, lang }),
  updateKnowledgeEntry: (entryId: number, title?: string, section?: string, content?: string): Reply<boolean> =>
    invoke('update_knowledge_entry', { entryId, title, section, content }),
  deleteKnowledgeEntry: (entryId: number): Reply<boolean> => invoke('delete_knowledge_entry', { entryId }),
};
