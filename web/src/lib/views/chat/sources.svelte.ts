// The sources panel's five tabs: what each lists, loaded when first needed, and the filters that
// narrow the lists. The chosen sources themselves live in the conversation (ChatSession).
import { api, type ApiClient, type ChatMessageHit, type CritiqueForReview, type KnowledgeEntry, type Paragraph, type SearchHit } from '$lib/api';
import type { TextKey } from '$lib/i18n/i18n.svelte';
import { Latest } from '$lib/stores/latest';
import type { ChatSession } from './chatSession.svelte';
import type { ChatSource, CritiqueSource } from './chatRequest';

export type SourceTab = 'search' | 'stats' | 'data' | 'chapters' | 'critique';
export const SOURCE_TABS: { tab: SourceTab; label: TextKey }[] = [
  { tab: 'search', label: 'chat_searchTab' },
  { tab: 'stats', label: 'chat_statsTab' },
  { tab: 'data', label: 'chat_dataTab' },
  { tab: 'chapters', label: 'chat_chaptersTab' },
  { tab: 'critique', label: 'chat_critiqueTab' },
];

export const SEARCH_LIMIT = 20;
export const KNOWLEDGE_PAGE = 50;
export const CRITIQUE_LIMIT = 1000;

// Every knowledge entry of the novel, page after page until a page comes back short.
export async function loadAllKnowledge(
  novelId: number,
  getPage: ApiClient['getKnowledgeList'] = api.getKnowledgeList,
): Promise<KnowledgeEntry[] | null> {
  const entries: KnowledgeEntry[] = [];
  for (;;) {
    const response = await getPage(novelId, '', KNOWLEDGE_PAGE, entries.length);
    if (!response.success) return entries.length > 0 ? entries : null;
    const page = response.data ?? [];
    entries.push(...page);
    if (page.length < KNOWLEDGE_PAGE) return entries;
  }
}

export interface CritiqueKind {
  tag: TextKey;
  color: string;
}

const CRITIQUE_KINDS: Record<string, CritiqueKind> = {
  chapter_critique: { tag: 'chat_critChapter', color: '#a7f3d0' },
  para_critique: { tag: 'chat_critPara', color: '#bfdbfe' },
  data_critique: { tag: 'chat_critData', color: '#fde68a' },
  trace_critique: { tag: 'chat_critTrace', color: '#ddd6fe' },
};
const NOVEL_KIND: CritiqueKind = { tag: 'chat_critNovel', color: '#fbcfe8' };

export const critiqueKind = (ctype: string): CritiqueKind => CRITIQUE_KINDS[ctype] ?? NOVEL_KIND;

// What a critique is about, then its stored label.
// A critique's label in its parts, each shown in its own direction: the interface's words before
// the chapter, the chapter (its title as the author wrote it, or the interface's "Ch 3"), and
// the label the critique was stored with.
export interface CritiqueLabel {
  about: string;
  chapter: string;
  label: string;
}

export function critiqueLabelParts(critique: CritiqueForReview, t: (key: TextKey) => string): CritiqueLabel {
  const chapter = critique.chapter_title || `${t('chat_critChapterPrefix')}${critique.chapter_number ?? ''}`;
  const label = critique.label;
  if (critique.ctype === 'para_critique') return { about: `${t('chat_critParaPrefix')}${critique.paragraph_number ?? ''} · `, chapter, label };
  if (critique.ctype === 'chapter_critique') return { about: '', chapter, label };
  if (critique.ctype === 'data_critique') return { about: t('chat_critDataLabel'), chapter: '', label };
  if (critique.ctype === 'trace_critique') return { about: t('chat_critTrace'), chapter: '', label };
  return { about: t('chat_critiqueTab'), chapter: '', label };
}

export function critiqueLabel(critique: CritiqueForReview, t: (key: TextKey) => string): string {
  const { about, chapter, label } = critiqueLabelParts(critique, t);
  return label ? `${about}${chapter} — ${label}` : `${about}${chapter}`;
}

const distinct = (values: string[]): string[] => values.filter((value, index) => values.indexOf(value) === index);

const contains = (text: string, query: string) => text.toLowerCase().includes(query.toLowerCase());

export class SourceTabs {
  tab = $state<SourceTab>('search');

  // Search tab.
  query = $state('');
  paragraphsOn = $state(true);
  conversationsOn = $state(false);
  searching = $state(false);
  searched = $state(false);
  needsType = $state(false);
  paragraphHits = $state<SearchHit[]>([]);
  chatHits = $state<ChatMessageHit[]>([]);

  // Novel data tab.
  knowledge = $state<KnowledgeEntry[] | null>(null);
  section = $state<string | null>(null);
  dataQuery = $state('');

  // Chapters tab.
  expanded = $state<number[]>([]);
  paragraphs = $state<Record<number, Paragraph[] | 'loading'>>({});

  // Critique tab.
  critiques = $state<CritiqueForReview[] | null>(null);
  ctype = $state<string | null>(null);
  critiqueQuery = $state('');

  #session: ChatSession;
  #t: (key: TextKey) => string;
  #searches = new Latest();

  constructor(session: ChatSession, t: (key: TextKey) => string) {
    this.#session = session;
    this.#t = t;
  }

  counts = $derived.by(() => {
    const sources = this.#session.sources;
    const count = (match: (source: ChatSource) => boolean) => sources.filter(match).length;
    return {
      search: count((s) => (s.type === 'paragraph' && s.tab === 'search') || s.type === 'conversation'),
      stats: this.#session.includeStats ? 1 : 0,
      data: count((s) => s.type === 'data'),
      chapters: count((s) => s.type === 'paragraph' && s.tab === 'chapters'),
      critique: count((s) => s.type === 'critique'),
    } satisfies Record<SourceTab, number>;
  });

  sections = $derived(distinct((this.knowledge ?? []).map((entry) => entry.section)));
  dataShown = $derived.by(() => {
    const query = this.dataQuery.trim();
    if (this.section === null && query === '') return [];
    return (this.knowledge ?? []).filter(
      (entry) =>
        (this.section === null || entry.section === this.section) &&
        (query === '' || contains(entry.title, query) || contains(entry.content, query)),
    );
  });

  usableCritiques = $derived((this.critiques ?? []).filter((critique) => !critique.skipped && critique.text.trim() !== ''));
  ctypes = $derived(distinct(this.usableCritiques.map((critique) => critique.ctype)));
  critiquesShown = $derived.by(() => {
    const query = this.critiqueQuery.trim();
    if (this.ctype === null && query === '') return [];
    return this.usableCritiques.filter(
      (critique) =>
        (this.ctype === null || critique.ctype === this.ctype) &&
        (query === '' || contains(critiqueLabel(critique, this.#t), query) || contains(critique.text, query)),
    );
  });

  show(tab: SourceTab): void {
    this.tab = tab;
    if (tab === 'data' && this.knowledge === null) void this.#loadKnowledge();
    if (tab === 'critique' && this.critiques === null) void this.#loadCritiques();
  }

  setParagraphsOn(on: boolean): void {
    this.paragraphsOn = on;
    if (!on) this.#session.unchooseWhere((source) => source.type === 'paragraph' && source.tab === 'search');
  }

  setConversationsOn(on: boolean): void {
    this.conversationsOn = on;
    if (!on) this.#session.unchooseWhere((source) => source.type === 'conversation');
  }

  async search(): Promise<void> {
    const query = this.query.trim();
    const novelId = this.#session.novelId;
    if (query === '' || novelId === null) return;
    this.needsType = !this.paragraphsOn && !this.conversationsOn;
    if (this.needsType) return;
    const current = this.#searches.begin();
    this.searching = true;
    const paragraphs = this.paragraphsOn
      ? api.search(query, novelId, SEARCH_LIMIT, 0).then((response) => {
          const data: unknown = response.success ? response.data : null;
          return (Array.isArray(data) ? data : ((data as { results?: SearchHit[] } | null)?.results ?? [])) as SearchHit[];
        })
      : Promise.resolve([]);
    const chats = this.conversationsOn
      ? api.searchChatMessages(novelId, query).then((response) => (response.success ? (response.data ?? []) : []))
      : Promise.resolve([]);
    const [paragraphHits, chatHits] = await Promise.all([
      paragraphs.catch(() => [] as SearchHit[]),
      chats.catch(() => [] as ChatMessageHit[]),
    ]);
    if (!current()) return;
    this.paragraphHits = paragraphHits;
    this.chatHits = chatHits;
    this.searching = false;
    this.searched = true;
  }

  async toggleChapter(chapterId: number): Promise<void> {
    if (this.expanded.includes(chapterId)) {
      this.expanded = this.expanded.filter((id) => id !== chapterId);
      return;
    }
    this.expanded = [...this.expanded, chapterId];
    if (this.paragraphs[chapterId] !== undefined) return;
    this.paragraphs[chapterId] = 'loading';
    try {
      const response = await api.getParagraphs(chapterId);
      this.paragraphs[chapterId] = response.success ? (response.data ?? []) : [];
    } catch {
      delete this.paragraphs[chapterId];
    }
  }

  critiqueSource(critique: CritiqueForReview): CritiqueSource {
    return { type: 'critique', id: critique.id, label: critiqueLabel(critique, this.#t), text: critique.text };
  }

  async #loadKnowledge(): Promise<void> {
    const novelId = this.#session.novelId;
    if (novelId === null) return;
    try {
      this.knowledge = (await loadAllKnowledge(novelId)) ?? [];
    } catch {
      this.knowledge = [];
    }
  }

  async #loadCritiques(): Promise<void> {
    const novelId = this.#session.novelId;
    if (novelId === null) return;
    try {
      const response = await api.listCritiquesForReview(novelId, '', CRITIQUE_LIMIT, 0);
      this.critiques = response.success ? (response.data ?? []) : [];
    } catch {
      this.critiques = [];
    }
  }
}
