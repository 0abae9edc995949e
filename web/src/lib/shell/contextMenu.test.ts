import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { i18n } from '$lib/i18n/i18n.svelte';
import { critiqueRun } from '$lib/stores/critiqueRun.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { ui } from '$lib/stores/ui.svelte';
import ContextMenu from './ContextMenu.svelte';
import { menuPlace } from './fit';

describe('menuPlace', () => {
  const size = { width: 180, height: 300 };
  const window = { width: 780, height: 600 };
  it.each([
    // pointer, right to left, place
    [{ x: 100, y: 100 }, false, { x: 100, y: 100 }],
    [{ x: 300, y: 100 }, true, { x: 120, y: 100 }],
    // Near the right or bottom edge: 4 px inside, also when it would only touch the edge.
    [{ x: 700, y: 500 }, false, { x: 596, y: 296 }],
    [{ x: 598, y: 298 }, false, { x: 596, y: 296 }],
    [{ x: 779, y: 599 }, true, { x: 596, y: 296 }],
    // Near the left or top edge, in Arabic where it opens to the pointer's left.
    [{ x: 100, y: 0 }, true, { x: 4, y: 4 }],
    [{ x: 0, y: 2 }, false, { x: 4, y: 4 }],
  ])('%j (rtl %s) → %j', (pointer, rtl, place) => {
    expect(menuPlace(pointer, size, window, rtl)).toEqual(place);
  });
});

describe('ContextMenu', () => {
  let target: HTMLElement;
  let menu: ReturnType<typeof mount>;
  beforeEach(() => {
    target = document.createElement('div');
    document.body.append(target);
    novelStore.novels = [{ id: 1, title: 'Dawn' } as never];
    novelStore.currentNovelId = 1;
    ui.currentView = 'critique';
    i18n.language = 'en';
    menu = mount(ContextMenu, { target });
  });
  afterEach(() => {
    void unmount(menu);
    target.remove();
    critiqueRun.running = false;
  });

  const open = () => {
    window.dispatchEvent(new MouseEvent('contextmenu', { clientX: 5, clientY: 5 }));
    flushSync();
    return [...target.querySelectorAll<HTMLButtonElement>('.item')];
  };

  it('keeps to the locks: no move before the agreement or while a critique runs', () => {
    const cases: [boolean, boolean, boolean][] = [
      // agreed, running, moves
      [true, false, true],
      [true, true, false],
      [false, false, false],
    ];
    for (const [agreed, running, moves] of cases) {
      i18n.hasAgreed = agreed;
      critiqueRun.running = running;
      ui.currentView = 'critique';
      const items = open();
      const chapters = items.find((item) => item.textContent === i18n.t('chapters'))!;
      expect(chapters.disabled, `agreed ${agreed}, running ${running}`).toBe(!moves);
      chapters.click();
      flushSync();
      expect(ui.currentView).toBe(moves ? 'chapters' : 'critique');
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      flushSync();
    }
  });
});
