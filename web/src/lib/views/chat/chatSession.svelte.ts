// The chat panel's conversation: the messages, the chosen sources, the answer streaming in, the
// questions waiting their turn, and the stored conversation the exchanges go to.
import type { AiRequest, ApiClient, Conversation } from '$lib/api';
import type { TextKey } from '$lib/i18n/i18n.svelte';
import {
  buildChatRequest,
  datedTitle,
  MAX_SOURCES,
  MAX_USER_MESSAGES,
  sourceCount,
  sourceKey,
  titleFromAnswer,
  type ChatMessage,
  type ChatSource,
} from './chatRequest';

export interface AskHandlers {
  chunk: (text: string) => void;
  done: () => void;
  error: (code: string) => void;
  rejected: () => void;
}

// One answer asked of the assistant; after cancel() no handler is called.
export interface AskHandle {
  cancel(): void;
}

export type Asker = (request: AiRequest, handlers: AskHandlers) => AskHandle;

export type ChatApi = Pick<
  ApiClient,
  | 'createConversation'
  | 'updateConversationTitle'
  | 'addExchange'
  | 'updateLastAssistantMessage'
  | 'deleteExchange'
  | 'getConversations'
  | 'getConversationMessages'
  | 'deleteConversation'
>;

export interface ChatDeps {
  ask: Asker;
  api: ChatApi;
  modelReady: () => boolean;
  lang: () => string;
  text: (key: TextKey) => string;
  now: () => Date;
}

// A message as the panel shows it; `key` tells it from the others while it has no exchange id.
export interface ChatLine extends ChatMessage {
  key: number;
}

interface Waiting {
  key: number;
  question: string;
}

const PREVIOUS_SHOWN = 10;

export class ChatSession {
  novelId = $state<number | null>(null);
  novelName = $state('');

  conversationId = $state<number | null>(null);
  conversationTitle = $state('');
  messages = $state<ChatLine[]>([]);
  input = $state('');
  streamed = $state('');
  busy = $state(false);
  regenerating = $state(false);
  // The user message whose answer is streaming.
  answering = $state<number | null>(null);
  error = $state<TextKey | ''>('');

  sources = $state<ChatSource[]>([]);
  includeStats = $state(false);
  sourcesOpen = $state(false);

  previousOpen = $state(false);
  previous = $state<Conversation[]>([]);
  previousFilter = $state('');
  previousLoading = $state(false);

  userCount = $derived(this.messages.filter((message) => message.role === 'user').length);
  atLimit = $derived(this.userCount >= MAX_USER_MESSAGES);
  chosenCount = $derived(sourceCount(this.sources, this.includeStats));
  full = $derived(this.chosenCount >= MAX_SOURCES);
  previousShown = $derived.by(() => {
    const filter = this.previousFilter.trim();
    return this.previous.filter((conversation) => (conversation.title ?? '').includes(filter)).slice(0, PREVIOUS_SHOWN);
  });

  #deps: ChatDeps;
  #nextKey = 1;
  #waiting: Waiting[] = [];
  #handle: AskHandle | null = null;
  #lastSources: ChatSource[] = [];
  #lastStats = false;
  // Stored exchanges go out one after the other, so that the first creates the conversation the
  // later ones join.
  #storing: Promise<void> = Promise.resolve();

  constructor(deps: ChatDeps) {
    this.#deps = deps;
  }

  open(novelId: number, novelName: string): void {
    this.novelId = novelId;
    this.novelName = novelName;
  }

  get waiting(): number {
    return this.#waiting.length;
  }

  // ----- sources

  isChosen(source: ChatSource): boolean {
    const key = sourceKey(source);
    return this.sources.some((chosen) => sourceKey(chosen) === key);
  }

  // Chooses or unchooses; nothing new is chosen while five are counted.
  toggleSource(source: ChatSource): void {
    const key = sourceKey(source);
    if (this.isChosen(source)) this.sources = this.sources.filter((chosen) => sourceKey(chosen) !== key);
    else if (!this.full) this.sources = [...this.sources, source];
  }

  unchooseWhere(drop: (source: ChatSource) => boolean): void {
    this.sources = this.sources.filter((source) => !drop(source));
  }

  setStats(on: boolean): void {
    if (!on || !this.full) this.includeStats = on;
  }

  emptySources(): void {
    this.sources = [];
    this.includeStats = false;
  }

  // ----- asking

  send(): void {
    const question = this.input.trim();
    if (question === '' || this.atLimit || !this.#deps.modelReady()) return;
    this.input = '';
    this.error = '';
    this.sourcesOpen = false;
    const counted = this.sources.length;
    const key = this.#add({ role: 'user', content: question, ...(counted > 0 ? { sourcesCount: counted } : {}) });
    this.#lastSources = [...this.sources];
    this.#lastStats = this.includeStats;
    if (this.busy) {
      this.#waiting.push({ key, question });
      return;
    }
    this.busy = true;
    this.#ask(key, question, this.#lastSources, this.#lastStats);
  }

  canRegenerate = $derived(!this.busy && this.messages.at(-1)?.role === 'assistant');

  regenerate(): void {
    if (!this.canRegenerate) return;
    this.busy = true;
    this.regenerating = true;
    this.#ask(null, '', this.#lastSources, this.#lastStats);
  }

  cancel(): void {
    if (!this.busy) return;
    this.#handle?.cancel();
    this.#handle = null;
    const partial = this.streamed;
    const after = this.regenerating ? null : this.answering;
    this.#settle();
    if (partial !== '') this.#insertAnswer(after, `${partial}\n\n${this.#deps.text('chat_cancelled')}`);
  }

  // `question` is the user message `key` answers, or null for a regeneration of the last answer.
  #ask(key: number | null, question: string, sources: ChatSource[], includeStats: boolean): void {
    this.streamed = '';
    this.answering = key;
    const shown = key === null ? this.messages : this.messages.slice(0, this.#index(key) + 1);
    const request = buildChatRequest({
      novelId: this.novelId ?? 0,
      novelName: this.novelName,
      lang: this.#deps.lang(),
      messages: shown,
      sources,
      includeStats,
    });
    let current = true;
    const handle = this.#deps.ask(request, {
      chunk: (text) => {
        if (current) this.streamed += text;
      },
      done: () => {
        if (!current) return;
        current = false;
        this.#answered(key, question);
      },
      error: (code) => {
        if (!current) return;
        current = false;
        this.#settle();
        this.error = code === 'not_ready' ? 'chat_notReady' : 'chat_error';
      },
      rejected: () => {
        if (!current) return;
        current = false;
        this.#settle();
        this.error = 'chat_error';
      },
    });
    this.#handle = {
      cancel: () => {
        current = false;
        handle.cancel();
      },
    };
  }

  #answered(key: number | null, question: string): void {
    const answer = this.streamed;
    this.#handle = null;
    if (key === null) {
      const last = this.messages.at(-1);
      const asked = this.messages.at(-2);
      if (last) last.content = answer;
      this.regenerating = false;
      if (last?.exchangeId !== undefined) {
        const conversation = this.conversationId;
        if (conversation !== null) this.#queueStore(() => this.#rewriteLast(conversation, answer));
      } else if (last && asked?.role === 'user') {
        // An answer that was never stored (a cancelled one) is stored as a new exchange.
        this.#queueStore(() => this.#store(asked.key, last.key, asked.content, answer, false));
      }
    } else {
      const answerKey = this.#insertAnswer(key, answer);
      const first = this.messages.filter((message) => message.role === 'assistant').length === 1;
      this.#queueStore(() => this.#store(key, answerKey, question, answer, first));
    }
    this.busy = false;
    this.streamed = '';
    this.answering = null;
    const next = this.#waiting.shift();
    if (next) {
      this.busy = true;
      this.#ask(next.key, next.question, [], false);
    }
  }

  // Busy off; the waiting questions are dropped; a regeneration ends.
  #settle(): void {
    this.busy = false;
    this.regenerating = false;
    this.streamed = '';
    this.answering = null;
    this.#waiting = [];
    this.#handle = null;
  }

  // ----- storing

  #queueStore(step: () => Promise<void>): void {
    this.#storing = this.#storing.then(step).catch((error: unknown) => console.error('storing the chat failed:', error));
  }

  // Waits until every answer so far is stored.
  settled(): Promise<void> {
    return this.#storing;
  }

  async #store(userKey: number, answerKey: number, question: string, answer: string, first: boolean): Promise<void> {
    const { api, text, now } = this.#deps;
    if (this.conversationId === null) {
      const created = await api.createConversation(this.novelId);
      if (!created.success || !created.data) return;
      this.conversationId = created.data.id;
      this.conversationTitle = datedTitle(text('chat_title'), now());
      void api.updateConversationTitle(created.data.id, this.conversationTitle).catch(() => {});
    }
    const conversation = this.conversationId;
    const stored = await api.addExchange(conversation, question, answer);
    if (stored.success && stored.data) {
      const id = stored.data.id;
      for (const message of this.messages) if (message.key === userKey || message.key === answerKey) message.exchangeId = id;
    }
    if (first && this.conversationId === conversation) {
      this.conversationTitle = titleFromAnswer(answer, conversation, text('chat_title'));
      await api.updateConversationTitle(conversation, this.conversationTitle);
    }
  }

  async #rewriteLast(conversation: number, answer: string): Promise<void> {
    await this.#deps.api.updateLastAssistantMessage(conversation, answer);
  }

  // ----- messages

  async deleteExchange(answerKey: number): Promise<void> {
    if (this.busy) return;
    await this.#storing;
    const index = this.#index(answerKey);
    const message = this.messages[index];
    if (!message || message.role !== 'assistant') return;
    if (message.exchangeId !== undefined) {
      try {
        await this.#deps.api.deleteExchange(message.exchangeId);
      } catch (error) {
        console.error('delete_exchange failed:', error);
      }
    }
    const from = this.messages[index - 1]?.role === 'user' ? index - 1 : index;
    this.messages = this.messages.filter((_, i) => i < from || i > index);
  }

  // The message's text, after its question and a blank line when a question comes before it.
  copyText(key: number): string {
    const index = this.#index(key);
    const before = this.messages[index - 1];
    const content = this.messages[index]?.content ?? '';
    return before?.role === 'user' ? `${before.content}\n\n${content}` : content;
  }

  async newChat(): Promise<void> {
    if (this.busy) return;
    await this.#storing;
    this.conversationId = null;
    this.conversationTitle = '';
    this.messages = [];
    this.streamed = '';
    this.error = '';
    this.input = '';
    this.emptySources();
  }

  // ----- previous conversations

  async showPrevious(): Promise<void> {
    if (this.busy || this.novelId === null) return;
    this.previousOpen = true;
    this.sourcesOpen = false;
    this.previousFilter = '';
    this.previousLoading = true;
    try {
      const response = await this.#deps.api.getConversations(this.novelId);
      if (response.success && response.data) this.previous = response.data;
    } catch (error) {
      console.error('get_conversations failed:', error);
    } finally {
      this.previousLoading = false;
    }
  }

  async openConversation(conversation: Conversation): Promise<void> {
    if (this.busy) return;
    await this.#storing;
    try {
      const response = await this.#deps.api.getConversationMessages(conversation.id);
      if (response.success && response.data) {
        this.conversationId = conversation.id;
        this.conversationTitle = conversation.title ?? '';
        this.error = '';
        this.streamed = '';
        this.messages = [];
        for (const exchange of response.data) {
          this.#add({ role: 'user', content: exchange.user, exchangeId: exchange.id });
          this.#add({ role: 'assistant', content: exchange.assistant, exchangeId: exchange.id });
        }
      }
    } catch (error) {
      console.error('get_conversation_messages failed:', error);
    } finally {
      this.previousOpen = false;
    }
  }

  async deleteConversation(id: number): Promise<void> {
    const response = await this.#deps.api.deleteConversation(id);
    if (!response.success) return;
    this.previous = this.previous.filter((conversation) => conversation.id !== id);
    if (this.conversationId === id) await this.newChat();
  }

  // ----- helpers

  #index(key: number): number {
    return this.messages.findIndex((message) => message.key === key);
  }

  #add(message: ChatMessage): number {
    const key = this.#nextKey++;
    this.messages.push({ ...message, key });
    return key;
  }

  // Places an answer right after its question (at the end without one); returns its key.
  #insertAnswer(questionKey: number | null, content: string): number {
    const key = this.#nextKey++;
    const line: ChatLine = { role: 'assistant', content, key };
    const index = questionKey === null ? -1 : this.#index(questionKey);
    if (index < 0) this.messages.push(line);
    else this.messages.splice(index + 1, 0, line);
    return key;
  }
}
