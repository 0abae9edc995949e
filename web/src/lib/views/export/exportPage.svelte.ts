// The export page's state and its one action: compose the document and hand it to a writer.
import { api, type CommandResponse, type Conversation, dataOf, type ExportBlock, type KnowledgeEntry } from '$lib/api';
import { Latest } from '$lib/stores/latest';
import { parseUtc } from '$lib/time';
import {
  type AddOn,
  conversationFileName,
  type Format,
  hasAddOns,
  needsLanguageRows,
  needsRepetition,
  noAddOns,
} from './compose';
import { composeMessages, type ComposeJob, type FromComposer } from './composeJob';
import { conversationSection, dateLine, flattenToText } from './sections';

export type Scope = 'novel' | 'chapter' | 'chat';
export type ExportResult = 'exported' | 'cancelled' | 'failed';

// The five check boxes, each driving a group of add-ons.
export const ADD_ON_GROUPS = {
  novelData: ['novelData'],
  critique: ['critiqueNotes', 'critiqueContent'],
  versions: ['versions'],
  linguistic: ['style', 'pacing', 'diversity', 'concentration', 'deviation'],
  repetition: ['repetition', 'branching'],
} as const satisfies Record<string, readonly AddOn[]>;
export type AddOnGroup = keyof typeof ADD_ON_GROUPS;

export const PAGE_SIZE = 50;
const RESULT_MS = 3000;

// A failed step of the export: the export ends with the failure shown.
class ExportFailed extends Error {}

export class ExportPageStore {
  scope = $state<Scope>('novel');
  chapterId = $state<number | null>(null);
  addOns = $state(noAddOns());
  format = $state<Format>('txt');

  conversationId = $state<number | null>(null);
  conversations = $state<Conversation[]>([]);
  fromDate = $state('');
  toDate = $state('');
  queried = $state(false);
  loadingConversations = $state(false);
  moreConversations = $state(false);

  exporting = $state(false);
  result = $state<ExportResult | null>(null);

  withAddOns = $derived(hasAddOns(this.addOns));
  // EPUB and FB2 carry the novel text only.
  fullFormatsOnly = $derived(this.withAddOns || this.scope === 'chat');

  private resultTimer: ReturnType<typeof setTimeout> | null = null;
  // The list shows the newest query's rows; a further page belongs to the query it continues.
  #conversationQueries = new Latest();
  #currentQuery: () => boolean = () => true;

  setScope(scope: Scope): void {
    if (scope === this.scope) return;
    if (this.scope === 'chapter') this.chapterId = null;
    if (scope === 'chat') {
      this.conversationId = null;
      this.addOns = noAddOns();
    }
    this.scope = scope;
    this.settleFormat();
  }

  groupChecked(group: AddOnGroup): boolean {
    return ADD_ON_GROUPS[group].every((name) => this.addOns[name]);
  }

  setGroup(group: AddOnGroup, on: boolean): void {
    const next = { ...this.addOns };
    for (const name of ADD_ON_GROUPS[group]) next[name] = on;
    this.addOns = next;
    this.settleFormat();
  }

  setAll(on: boolean): void {
    const next = noAddOns();
    if (on) for (const name of Object.keys(next) as AddOn[]) next[name] = true;
    this.addOns = next;
    this.settleFormat();
  }

  formatOffered(format: Format): boolean {
    return !(this.fullFormatsOnly && (format === 'epub' || format === 'fb2'));
  }

  setFormat(format: Format): void {
    if (this.formatOffered(format)) this.format = format;
  }

  // A document with add-ons, or a conversation, goes to DOCX when EPUB or FB2 was chosen.
  private settleFormat(): void {
    if (!this.formatOffered(this.format)) this.format = 'docx';
  }

  canExport(novelId: number | null): boolean {
    if (novelId === null || this.exporting) return false;
    if (this.scope === 'chapter') return this.chapterId !== null;
    if (this.scope === 'chat') return this.conversationId !== null;
    return true;
  }

  // Another novel: no conversation is chosen or listed, and a query still under way is dropped.
  forgetConversations(): void {
    this.#conversationQueries.drop();
    this.conversationId = null;
    this.conversations = [];
    this.queried = false;
    this.loadingConversations = false;
    this.moreConversations = false;
  }

  // The first page of conversations for the dates given; replaces the list.
  async queryConversations(novelId: number): Promise<void> {
    const current = (this.#currentQuery = this.#conversationQueries.begin());
    this.queried = true;
    this.loadingConversations = true;
    this.conversations = [];
    this.moreConversations = false;
    const rows = await this.readConversations(novelId, 0);
    if (!current()) return;
    this.conversations = rows;
    this.moreConversations = rows.length === PAGE_SIZE;
    this.loadingConversations = false;
  }

  // The next page, at the number of rows held.
  async loadMoreConversations(novelId: number): Promise<void> {
    if (!this.moreConversations || this.loadingConversations) return;
    const current = this.#currentQuery;
    this.loadingConversations = true;
    const rows = await this.readConversations(novelId, this.conversations.length);
    if (!current()) return;
    this.conversations = [...this.conversations, ...rows];
    this.moreConversations = rows.length === PAGE_SIZE;
    this.loadingConversations = false;
  }

  private async readConversations(novelId: number, offset: number): Promise<Conversation[]> {
    try {
      const response = await api.getConversations(
        novelId,
        this.fromDate !== '' ? this.fromDate : null,
        this.toDate !== '' ? this.toDate : null,
        PAGE_SIZE,
        offset,
      );
      return dataOf(response) ?? [];
    } catch (error) {
      console.error('get_conversations failed:', error);
      return [];
    }
  }

  // `now` dates the document and names its file.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity -- one moment, never changed or watched
  async export(novelId: number | null, lang: string, now = new Date()): Promise<void> {
    if (novelId === null || !this.canExport(novelId)) return;
    this.showResult(null);
    this.exporting = true;
    try {
      const answer = await this.writeDocument(novelId, lang, now);
      if (answer.success) this.showResult('exported');
      else this.showResult(answer.data === 'cancelled' ? 'cancelled' : 'failed');
    } catch (error) {
      console.error('export failed:', error instanceof Error ? error.message : error);
      this.showResult('failed');
    } finally {
      this.exporting = false;
    }
  }

  private showResult(result: ExportResult | null): void {
    if (this.resultTimer !== null) clearTimeout(this.resultTimer);
    this.resultTimer = null;
    this.result = result;
    if (result !== null) {
      this.resultTimer = setTimeout(() => {
        this.result = null;
        this.resultTimer = null;
      }, RESULT_MS);
    }
  }

  private async writeDocument(novelId: number, lang: string, now: Date): Promise<CommandResponse<string>> {
    const format = this.format;
    if (this.scope !== 'chat') return api.saveExport(format, await this.novelArguments(novelId, lang, format, now));
    const blocks = await this.conversationDocument(now);
    const filename = conversationFileName(novelId, format, now);
    switch (format) {
      case 'txt':
        return api.saveTxtFile(flattenToText(blocks), filename);
      case 'docx':
        return api.saveDocxFile(JSON.stringify(blocks), filename, lang);
      case 'epub':
        return api.saveEpubFile(JSON.stringify(blocks), filename, lang);
      case 'fb2':
        return api.saveFb2File(JSON.stringify(blocks), filename, lang);
    }
  }

  private async conversationDocument(now: Date): Promise<ExportBlock[]> {
    const id = this.conversationId;
    if (id === null) throw new ExportFailed('no conversation chosen');
    const exchanges = dataOf(await api.getConversationMessages(id));
    if (!exchanges || exchanges.length === 0) throw new ExportFailed(`conversation ${id} has no exchanges`);
    const listed = this.conversations.find((conversation) => conversation.id === id);
    const title = listed && listed.title !== null ? listed.title : String(id);
    const lastEdited = listed ? parseUtc(listed.last_edited) : null;
    return [...dateLine(now), ...conversationSection(title, lastEdited, exchanges)];
  }

  // The writer's arguments as JSON text in pieces, composed off the page's thread: the export
  // tree comes as the answer's text in pieces, unread, and the document is written in a worker.
  private async novelArguments(novelId: number, lang: string, format: Format, now: Date): Promise<string[]> {
    const treePieces = await api.getExportDataPieces(novelId, lang);
    // The envelope is written with `success` first.
    if (!treePieces[0]?.startsWith('{"success":true')) throw new ExportFailed(`no export tree for novel ${novelId}`);
    const addOns = { ...this.addOns };
    const chapterId = this.scope === 'chapter' ? this.chapterId : null;
    if (this.scope === 'chapter' && chapterId === null) throw new ExportFailed('no chapter chosen');

    // Unsuccessful reads leave their sections out; a rejection fails the export.
    const versions = addOns.versions
      ? dataOf(await (chapterId !== null ? api.getChapterVersions(chapterId) : api.getNovelVersions(novelId)))
      : null;
    const knowledge = addOns.novelData ? await readAllKnowledge(novelId) : null;
    const language = needsLanguageRows(addOns) ? dataOf(await api.getParagraphsLanguage(novelId)) : null;
    const analysis = needsRepetition(addOns)
      ? dataOf(await (chapterId !== null ? api.analyzeChapter(chapterId) : api.analyzeNovel(novelId)))
      : null;
    const pacing = addOns.pacing ? dataOf(await api.getNovelPacing(novelId)) : null;
    const style = addOns.style ? dataOf(await api.getNovelStyle(novelId)) : null;

    const job = { novelId, chapterId, addOns, versions, knowledge, style, pacing, language, analysis, format, lang, now: now.getTime() };
    return composeOffThePage(job, treePieces);
  }
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// The arguments' pieces from a job run in a worker of its own, which gets the tree's pieces a
// task apart (each message is copied in the task that posts it); where no worker can start, here.
async function composeOffThePage(job: ComposeJob, treePieces: string[]): Promise<string[]> {
  const pieces: string[] = [];
  const take = (message: FromComposer): boolean => {
    if ('piece' in message) pieces.push(message.piece);
    else if (!message.ok) throw new ExportFailed(message.error);
    return !('piece' in message);
  };
  let worker: Worker | null = null;
  try {
    if (typeof Worker !== 'undefined') worker = new Worker(new URL('./composeWorker.ts', import.meta.url));
  } catch (error) {
    console.warn('the export is composed on the page:', error);
  }
  if (!worker) {
    composeMessages(job, treePieces.join('')).forEach(take);
    return pieces;
  }
  const running = worker;
  try {
    const done = new Promise<string[]>((resolve, reject) => {
      running.onmessage = (event: MessageEvent<FromComposer>) => {
        try {
          if (take(event.data)) resolve(pieces);
        } catch (error) {
          reject(error);
        }
      };
      running.onerror = (event) => {
        event.preventDefault();
        reject(new ExportFailed(`the export's worker failed: ${event.message}`));
      };
    });
    for (const piece of treePieces) {
      running.postMessage({ piece });
      await nextTask();
    }
    running.postMessage({ job });
    return await done;
  } finally {
    running.terminate();
  }
}

// Every knowledge entry of the novel, page by page until a page comes back short; null when a
// page is unsuccessful (the section is then left out rather than incomplete).
export async function readAllKnowledge(novelId: number): Promise<KnowledgeEntry[] | null> {
  const entries: KnowledgeEntry[] = [];
  for (;;) {
    const page = dataOf(await api.getKnowledgeList(novelId, '', PAGE_SIZE, entries.length));
    if (!page) return null;
    entries.push(...page);
    if (page.length < PAGE_SIZE) return entries;
  }
}

export const exportPage = new ExportPageStore();
