import { SvelteMap } from 'svelte/reactivity';
import type { ViewName } from '$lib/views/registry';
import { importActivity } from './imports.svelte';
import { novelStore } from './novels.svelte';

// The views are listed in the view registry.
export type View = ViewName;

// The shell calls window.__varnoCloseRequest() when the window is asked to close
// (src/webapp/bridge_names.h); the window closes only when the answer is true.
export const CLOSE_REQUEST_FUNCTION = '__varnoCloseRequest';

export type SearchTab = 'novel' | 'data' | 'critique' | 'chats';

interface Guard {
  unsaved: () => boolean;
}

export class UiStateStore {
  currentView = $state<View>('chapters');
  previousView = $state<View | ''>('paragraphs');
  currentEditParagraphId = $state<number | null>(null);
  isZenMode = $state(false);
  searchTab = $state<SearchTab>('novel');
  repSubTab = $state('repetition');
  repResultsQueries = $state<string[]>([]);
  repResultsTitle = $state('');
  showAbout = $state(false);
  showGuide = $state(false);
  // The chat's questions typed but not sent, by the novel each was typed for, kept while the
  // panel is closed (the open panel guards its own): a change of novel or of language keeps
  // them, and each is there again when the panel opens on its novel.
  #chatDrafts = new SvelteMap<number | null, string>();

  // Unsaved text registers a guard. A view's text (the paragraph boxes, the edit page, a drawer's
  // form) goes when the author leaves the view: navigation goes through leave(), which asks first
  // while such a guard reports unsaved text. Text that outlives a move (the sidebar's forms, the
  // chat's question) goes only with the window. The window's close request asks for both.
  #viewGuards: Guard[] = [];
  #windowGuards: Guard[] = [];
  pendingLeave = $state<(() => void) | null>(null);
  // What answering "stay" does for the question on screen: the window's close request waits
  // for it; a move inside the page needs nothing.
  private stayLeave: (() => void) | null = null;

  keepChatDraft(novelId: number | null, text: string): void {
    if (text.trim() === '') this.#chatDrafts.delete(novelId);
    else this.#chatDrafts.set(novelId, text);
  }

  // The novel's kept question, no longer kept here ('' when none).
  takeChatDraft(novelId: number | null): string {
    const text = this.#chatDrafts.get(novelId) ?? '';
    this.#chatDrafts.delete(novelId);
    return text;
  }

  toggleZenMode(): void {
    this.isZenMode = !this.isZenMode;
  }

  // Returns the release; releasing also withdraws a question on screen.
  guardLeaving(hasUnsaved: () => boolean): () => void {
    return this.#guard(this.#viewGuards, hasUnsaved);
  }

  guardClosing(hasUnsaved: () => boolean): () => void {
    return this.#guard(this.#windowGuards, hasUnsaved);
  }

  #guard(guards: Guard[], unsaved: () => boolean): () => void {
    const guard = { unsaved };
    guards.push(guard);
    return () => {
      const index = guards.indexOf(guard);
      if (index >= 0) guards.splice(index, 1);
      this.cancelLeave();
    };
  }

  #anyUnsaved(guards: Guard[]): boolean {
    return guards.some((guard) => guard.unsaved());
  }

  leave(move: () => void): void {
    this.discard(this.#anyUnsaved(this.#viewGuards), move);
  }

  // Closing one form or drawer: asks first when it holds unsaved text.
  discard(unsaved: boolean, move: () => void): void {
    if (unsaved) this.pendingLeave = move;
    else move();
  }

  // The window's close request: the same question as a move inside the page. Resolves true
  // when nothing is unsaved or the author chose to leave, false when the author stays.
  requestClose(): Promise<boolean> {
    this.cancelLeave();
    return new Promise((resolve) => {
      const unsaved = this.#anyUnsaved(this.#viewGuards) || this.#anyUnsaved(this.#windowGuards) || this.#chatDrafts.size > 0;
      this.discard(unsaved, () => resolve(true));
      if (this.pendingLeave) this.stayLeave = () => resolve(false);
    });
  }

  confirmLeave(): void {
    const move = this.pendingLeave;
    this.pendingLeave = null;
    this.stayLeave = null;
    move?.();
  }

  cancelLeave(): void {
    const stay = this.stayLeave;
    this.pendingLeave = null;
    this.stayLeave = null;
    stay?.();
  }
}

export const ui = new UiStateStore();

// A deleted novel's kept question goes with it: no panel can show it again.
novelStore.onDelete((id) => ui.takeChatDraft(id));

// A running import is asked about first, then unsaved text.
(globalThis as Record<string, unknown>)[CLOSE_REQUEST_FUNCTION] = () =>
  importActivity.running > 0 ? importActivity.confirmClose().then((close) => close && ui.requestClose()) : ui.requestClose();
