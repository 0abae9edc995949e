import type { ViewName } from '$lib/views/registry';

// The views are listed in the view registry.
export type View = ViewName;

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

  toggleZenMode(): void {
    this.isZenMode = !this.isZenMode;
  }

  guardLeaving(hasUnsaved: () => boolean): () => void {
    this.leaveGuard = hasUnsaved;
    return () => {
      if (this.leaveGuard === hasUnsaved) this.leaveGuard = null;
      this.pendingLeave = null;
    };
  }

  leave(move: () => void): void {
    if (this.leaveGuard?.()) this.pendingLeave = move;
    else move();
  }

  confirmLeave(): void {
    const move = this.pendingLeave;
    this.pendingLeave = null;
    this.leaveGuard = null;
    move?.();
  }

  cancelLeave(): void {
    this.pendingLeave = null;
  }
}

export const ui = new UiStateStore();
