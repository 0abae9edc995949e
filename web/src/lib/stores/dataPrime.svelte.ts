import { api } from '$lib/api';
import { aiTickets, type TicketQueue } from './aiTickets';
import { Latest } from './latest';
import { novelStore } from './novels.svelte';

export type PrimeButtonState = 'priming' | 'done' | 'idle';

// Whether the cached model state of the open novel's data exists, whether the novel has data at
// all, and the priming that builds the state.
export class DataPrimeStore {
  ready = $state(false);
  hasData = $state(false);
  priming = $state(false);
  done = $state(false);
  button: PrimeButtonState = $derived(this.priming ? 'priming' : this.done ? 'done' : 'idle');

  #refreshes = new Latest();
  // The novel and language the flags describe, as "id lang".
  #subject = '';
  #queue: TicketQueue;

  constructor(queue: TicketQueue = aiTickets) {
    this.#queue = queue;
  }

  // Only the latest refresh writes: an answer for a novel closed meanwhile is dropped.
  async refresh(novelId: number | null, lang: string): Promise<void> {
    const current = this.#refreshes.begin();
    this.#subject = `${novelId} ${lang}`;
    if (novelId === null) {
      this.ready = false;
      this.hasData = false;
      return;
    }
    let ready = false;
    let hasData = false;
    try {
      ready = Boolean(await api.dataKvExists(novelId, lang));
      const response = await api.getKnowledgeList(novelId, '', 1, 0);
      hasData = Boolean(response.success && response.data && response.data.length > 0);
    } catch {
      ready = false;
      hasData = false;
    }
    if (!current()) return;
    this.ready = ready;
    this.hasData = hasData;
  }

  // After a novel's title or knowledge changed: its data state is stale. The flags are re-read
  // when it is the open novel.
  async invalidate(novelId: number, lang: string): Promise<void> {
    api.invalidateDataKv(novelId).catch(() => {});
    if (novelId === novelStore.currentNovelId) await this.refresh(novelId, lang);
  }

  // The priming button is offered while the model is ready, a novel is open, the novel has data,
  // and its state is missing or a priming is under way or has just ended.
  offered(modelReady: boolean, novelOpen: boolean): boolean {
    return modelReady && novelOpen && this.hasData && (this.priming || this.done || !this.ready);
  }

  // Builds the data state of the novel in the language. The priming settles on whatever terminal
  // event its request receives: no view's cancel reaches it, but an unload or reload ends it with
  // "ai-error" "cancelled".
  prime(novel: { id: number; title: string | null } | null, lang: string): void {
    if (!novel || this.priming) return;
    this.priming = true;
    this.#queue.submit(() => api.primeData(novel.id, novel.title ?? '', lang), {
      end: (terminal) => {
        this.priming = false;
        if (terminal.event !== 'data-primed') return;
        this.done = true;
        // The state now exists: "✓ Done" gives way to no button at all, without a frame of the
        // red button while the refresh is asked, and no refresh asked earlier says otherwise.
        const primed = `${novel.id} ${lang}`;
        if (this.#subject === primed) {
          this.#refreshes.drop();
          this.ready = true;
        }
        setTimeout(() => {
          this.done = false;
          if (this.#subject === primed) void this.refresh(novel.id, lang);
        }, 1300);
      },
      rejected: () => {
        this.priming = false;
      },
    });
  }
}

export const dataPrime = new DataPrimeStore();
