// The page after its web process ended: the window loads it again with the fragment
// "#restarted" (src/webapp/window.cpp). The author's place (novel, chapter, view, the paragraph
// being edited, and where the main area stood in the views shown last) is kept in the session's
// storage as it changes, and put back then; a notice says that the page stopped and was loaded
// again, that saved work is intact, and that text typed just before may be lost.

import { tick } from 'svelte';
import { chapterStore } from '$lib/stores/chapters.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { paragraphStore } from '$lib/stores/paragraphs.svelte';
import { ui, type View } from '$lib/stores/ui.svelte';
import { VIEWS } from '$lib/views/registry';
import type { KeptPlaces, Place as AreaPlace } from './places';

export const RESTARTED_FRAGMENT = '#restarted';
const KEY = 'varno-place';

export interface Place {
  novelId: number | null;
  chapterId: number | null;
  view: View;
  editParagraphId: number | null;
  // The main area's place in each view (places.ts), the latest last.
  areas: [string, AreaPlace][];
}

// The views whose place in the main area is kept: the one shown and those it goes back to.
const AREAS_KEPT = 20;

function session(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

const isAreaPlace = (place: Partial<AreaPlace> | null): boolean =>
  place !== null &&
  typeof place === 'object' &&
  (place.anchor === null || typeof place.anchor === 'string') &&
  Number.isFinite(place.offset) &&
  Number.isFinite(place.scrollTop);

export function readPlace(): Place | null {
  try {
    const place = JSON.parse(session()?.getItem(KEY) ?? 'null') as Place | null;
    if (!place || typeof place.view !== 'string' || !(place.view in VIEWS)) return null;
    const areas = Array.isArray(place.areas) ? place.areas : [];
    return { ...place, areas: areas.filter((entry) => Array.isArray(entry) && typeof entry[0] === 'string' && isAreaPlace(entry[1])) };
  } catch {
    return null;
  }
}

function writePlace(place: Place): void {
  try {
    session()?.setItem(KEY, JSON.stringify(place));
  } catch {
    // nothing to keep it in: a restart opens the page at its start
  }
}

export const restartNotice = $state({ shown: false });

// The main area's places, handed to the place keeper: those of the restarted page at first
// (boot.ts), then the keeper's own as they change.
let areas = $state.raw<[string, AreaPlace][]>([]);
export const areaPlaces: KeptPlaces = {
  get places() {
    return areas;
  },
  keep(places) {
    areas = places.slice(-AREAS_KEPT);
  },
};

// Keeps the place as it changes, for the page's life.
export function keepPlace(): void {
  $effect.root(() => {
    $effect(() => {
      writePlace({
        novelId: novelStore.currentNovelId,
        chapterId: chapterStore.currentChapterId,
        view: ui.currentView,
        editParagraphId: ui.currentEditParagraphId,
        areas,
      });
    });
  });
}

// True once: for the page the window loaded again after its process ended. The fragment goes,
// so that a later reload of the page is an ordinary one.
export function takeRestarted(): boolean {
  if (globalThis.location?.hash !== RESTARTED_FRAGMENT) return false;
  history.replaceState(history.state, '', location.pathname + location.search);
  return true;
}

// Opens the novel, the chapter and the view the author was in, as far as they still exist.
export async function restorePlace(place: Place | null): Promise<void> {
  if (!place || place.novelId === null || !novelStore.novels.some((novel) => novel.id === place.novelId)) return;
  novelStore.setCurrentNovel(place.novelId);
  await tick(); // the shell's own reaction to a new novel (the chapter list) runs first
  await chapterStore.loadChapters(place.novelId);
  const chapterId = place.chapterId;
  if (chapterId !== null && chapterStore.chapters.some((chapter) => chapter.id === chapterId)) {
    chapterStore.setCurrentChapter(chapterId);
    if (!(await paragraphStore.loadParagraphs(chapterId))) return;
  }
  if (place.view === 'edit') {
    if (!paragraphStore.paragraphs.some((paragraph) => paragraph.id === place.editParagraphId)) {
      ui.currentView = chapterStore.currentChapterId !== null ? 'paragraphs' : 'chapters';
      return;
    }
    ui.currentEditParagraphId = place.editParagraphId;
    ui.previousView = 'paragraphs';
  }
  ui.currentView = place.view;
}
