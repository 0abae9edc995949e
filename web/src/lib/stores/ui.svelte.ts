import type { ViewName } from '$lib/views/registry';
import { importActivity } from './imports.svelte';

// The views are listed in the view registry.
export type View = ViewName;

// The shell calls window.__varnoCloseRequest() when the window is asked to close
// (src/webapp/bridge_names.h); the window closes only when the answer is true.
export const CLOSE_REQUEST_FUNCTION = '__varnoCloseRequest';

export type SearchTab = 'novel' | 'data' | 'critique' | 'chats';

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

  // A view with unsaved text registers a guard; navigation goes through leave(), which asks
  // before running the move while the guard reports unsaved text.
  leaveGuard: (() => boolean) | null = null;
  pendingLeave = $state<(() => void) | null>(null);
  // What answering "stay" does for the question on screen: the window's close request waits
  // for it; a move inside the page needs nothing.
  private stayLeave: (() => void) | null = null;

  toggleZenMode(): void {
    this.isZenMode = !this.isZenMode;
  }

  guardLeaving(hasUnsaved: () => boolean): () => void {
    this.leaveGuard = hasUnsaved;
    return () => {
      if (this.leaveGuard === hasUnsaved) this.leaveGuard = null;
      this.cancelLeave();
    };
  }

  leave(move: () => void): void {
    if (this.leaveGuard?.()) this.pendingLeave = move;
    else move();
  }

  // The window's close request: the same question as a move inside the page. Resolves true
  // when nothing is unsaved or the author chose to leave, false when the author stays.
  requestClose(): Promise<boolean> {
    this.cancelLeave();
    return new Promise((resolve) => {
      this.leave(() => resolve(true));
      if (this.pendingLeave) this.stayLeave = () => resolve(false);
    });
  }

  confirmLeave(): void {
    const move = this.pendingLeave;
    this.pendingLeave = null;
    this.stayLeave = null;
    this.leaveGuard = null;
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

// A running import is asked about first, then unsaved text.
(globalThis as Record<string, unknown>)[CLOSE_REQUEST_FUNCTION] = () =>
  importActivity.running > 0 ? importActivity.confirmClose().then((close) => close && ui.requestClose()) : ui.requestClose();
