// The chat history table of the search page: every stored exchange of the open novel, loaded in
// pages, optionally filtered, sorted by date, with one exchange open in a side panel.
import { api, type ChatMessageHit } from '$lib/api';

export const HISTORY_PAGE_SIZE = 50;

export type DateOrder = 'none' | 'desc' | 'asc';

// The title shown for a row: the conversation's title, or the chat word and its id.
export const rowTitle = (row: ChatMessageHit, chatWord: string): string =>
  row.conversation_title.trim() || `${chatWord} ${row.conversation_id}`;

// "YYYY-MM-DD HH:MM:SS" as "YYYY-MM-DD HH:MM".
export function rowDate(createdAt: string): string {
  const blank = createdAt.indexOf(' ');
  return blank < 0 ? createdAt : `${createdAt.slice(0, blank)} ${createdAt.slice(blank + 1, blank + 6)}`;
}

export const rowCopyText = (row: ChatMessageHit, writer: string, model: string): string =>
  `${writer}:\n${row.user_message}\n\n${model}:\n${row.assistant_message}`;

export class ChatHistoryState {
  rows = $state<ChatMessageHit[]>([]);
  filter = $state('');
  loading = $state(false);
  failed = $state(false);
  loadingMore = $state(false);
  hasMore = $state(false);
  order = $state<DateOrder>('none');
  opened = $state<ChatMessageHit | null>(null);
  confirmDeleteId = $state<number | null>(null);
  novelId: number | null = null;
  // Answers of a load that a newer load replaced are dropped.
  #run = 0;

  shown = $derived.by(() => {
    if (this.order === 'none') return this.rows;
    const sign = this.order === 'asc' ? 1 : -1;
    return [...this.rows].sort((a, b) => sign * (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0));
  });

  async load(novelId: number | null, filter: string): Promise<void> {
    const run = ++this.#run;
    this.novelId = novelId;
    this.filter = filter;
    this.loadingMore = false;
    this.failed = false;
    if (novelId === null) {
      this.rows = [];
      this.hasMore = false;
      this.loading = false;
      return;
    }
    this.loading = true;
    try {
      const response = await api.listChatMessages(novelId, filter, HISTORY_PAGE_SIZE, 0);
      if (run !== this.#run) return;
      if (response.success) {
        this.rows = response.data ?? [];
        this.hasMore = this.rows.length >= HISTORY_PAGE_SIZE;
      } else {
        this.failed = true;
      }
    } catch {
      if (run === this.#run) this.failed = true;
    } finally {
      if (run === this.#run) this.loading = false;
    }
  }

  async loadMore(): Promise<void> {
    const novelId = this.novelId;
    if (novelId === null || this.loading || this.loadingMore || !this.hasMore) return;
    const run = this.#run;
    this.loadingMore = true;
    try {
      const response = await api.listChatMessages(novelId, this.filter, HISTORY_PAGE_SIZE, this.rows.length);
      if (run !== this.#run) return;
      if (response.success) {
        const page = response.data ?? [];
        this.rows = [...this.rows, ...page];
        this.hasMore = page.length >= HISTORY_PAGE_SIZE;
      }
    } catch {
      // A failed further page leaves the loaded rows as they are.
    } finally {
      if (run === this.#run) this.loadingMore = false;
    }
  }

  // Newest first, oldest first, then the backend's order again.
  cycleOrder(): void {
    this.order = this.order === 'none' ? 'desc' : this.order === 'desc' ? 'asc' : 'none';
  }

  async remove(messageId: number): Promise<void> {
    try {
      await api.deleteExchange(messageId);
    } catch (error) {
      console.error('delete_exchange failed:', error);
    }
    this.confirmDeleteId = null;
    if (this.opened?.message_id === messageId) this.opened = null;
    await this.load(this.novelId, this.filter);
  }
}
