import { afterEach, describe, expect, it, vi } from 'vitest';
import { PlaceKeeper, type Place } from './places';

// A main area whose rows are laid out by hand: jsdom has no layout. Its scroll offset stays
// between the top and the end of what its rows fill, as an engine's does.
function area() {
  const element = document.createElement('main');
  document.body.append(element);
  Object.defineProperty(element, 'clientHeight', { value: 500 });
  const height = () => [...element.children].reduce((sum, row) => sum + (row as HTMLElement).offsetHeight, 0);
  Object.defineProperty(element, 'scrollHeight', { get: height });
  let top = 0;
  Object.defineProperty(element, 'scrollTop', {
    get: () => top,
    set: (value: number) => (top = Math.max(0, Math.min(value, height() - 500))),
  });
  element.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
  return element;
}

// Rows of the given heights, one after another, under the area's scroll offset; `from` keeps the
// rows already there (a slice drawn after them).
function rows(main: HTMLElement, heights: number[], from = 0) {
  if (from === 0) main.replaceChildren();
  let y = [...main.children].reduce((sum, row) => sum + (row as HTMLElement).offsetHeight, 0);
  heights.forEach((height, index) => {
    const row = document.createElement('article');
    row.dataset.place = String(from + index + 1);
    const top = y;
    Object.defineProperty(row, 'offsetHeight', { value: height });
    row.getBoundingClientRect = () => ({ top: top - main.scrollTop }) as DOMRect;
    main.append(row);
    y += height;
  });
}

// Content without rows.
function filler(main: HTMLElement, height: number) {
  const block = document.createElement('div');
  Object.defineProperty(block, 'offsetHeight', { value: height });
  main.replaceChildren(block);
}

// Animation frames run by hand; `scheduled` counts every frame asked for.
function frames() {
  const queue = new Map<number, FrameRequestCallback>();
  let next = 0;
  let scheduled = 0;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    scheduled += 1;
    queue.set(++next, callback);
    return next;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => queue.delete(id));
  return {
    get scheduled() {
      return scheduled;
    },
    get waiting() {
      return queue.size;
    },
    run(count = 1) {
      for (let i = 0; i < count; i++) {
        const due = [...queue.values()];
        queue.clear();
        for (const callback of due) callback(0);
      }
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const topOf = (main: HTMLElement, id: number) => main.querySelector<HTMLElement>(`[data-place="${id}"]`)!.getBoundingClientRect().top;

afterEach(() => {
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

describe('PlaceKeeper', () => {
  it('puts the row the author acted on back at its distance, when the list comes back later and grew above it', async () => {
    const main = area();
    const places = new PlaceKeeper(main);
    places.show('paragraphs:7');
    rows(main, Array(100).fill(100));
    main.scrollTop = 4000;
    places.touch(main.querySelector('[data-place="43"]')); // 4200 - 4000: 200 px from the top
    main.replaceChildren(); // the edit page
    places.show('edit:1');
    expect(main.scrollTop).toBe(0);

    main.scrollTop = 0;
    places.show('paragraphs:7');
    rows(main, [500, ...Array(99).fill(100)]); // rendered after the view showed; the first row grew
    await settle();
    expect(topOf(main, 43)).toBe(200);
  });

  it('takes the first row in sight when the acted-on row scrolled away, and the offset of a view without rows', () => {
    const main = area();
    const places = new PlaceKeeper(main);
    places.show('chapters:1');
    rows(main, Array(50).fill(100));
    places.touch(main.querySelector('[data-place="2"]'));
    main.scrollTop = 2050;
    places.record();
    places.show('search:1');
    filler(main, 2000);
    main.scrollTop = 300;
    places.record();

    places.show('chapters:1');
    rows(main, Array(50).fill(100));
    places.show('chapters:1');
    expect(topOf(main, 21)).toBe(-50);
    filler(main, 2000);
    places.show('search:1');
    expect(main.scrollTop).toBe(300);
    places.show('chapters:2');
    expect(main.scrollTop).toBe(0);
  });

  it('settles where the area can scroll no further once the last slice is drawn, and asks for no more frames', async () => {
    const clock = frames();
    const main = area();
    const places = new PlaceKeeper(main);
    places.show('paragraphs:7');
    rows(main, Array(30).fill(100));
    main.scrollTop = 2500; // the end: the last row's top 400 px from the top
    places.touch(main.querySelector('[data-place="30"]'));

    // Back from the edit page, the last row got shorter: its old distance is past the end. The
    // list is drawn in three slices, a frame apart.
    places.show('edit:1');
    main.replaceChildren();
    places.show('paragraphs:7');
    rows(main, Array(10).fill(100));
    await settle();
    for (const from of [10, 20]) {
      clock.run();
      rows(main, Array.from({ length: 10 }, (_, index) => (from + index === 29 ? 20 : 100)), from);
      await settle();
    }
    clock.run(5);
    expect(clock.waiting).toBe(0);
    expect(main.scrollTop).toBe(2420); // the end: as near as the area gets
    expect(topOf(main, 30)).toBe(480);

    const asked = clock.scheduled;
    clock.run(10);
    expect(clock.scheduled).toBe(asked);
    // The program's own move stays.
    main.scrollTop = 0;
    places.record();
    clock.run(5);
    expect(main.scrollTop).toBe(0);
  });

  it('waits for the slices that give the row its room, and never undoes a move it did not make', async () => {
    const clock = frames();
    const main = area();
    const places = new PlaceKeeper(main);
    places.show('paragraphs:7');
    rows(main, Array(100).fill(100));
    main.scrollTop = 6600;
    places.touch(main.querySelector('[data-place="68"]')); // 100 px from the top
    places.show('edit:1');
    main.replaceChildren();

    // The first slice holds the row but not the room below it: the area stops at its end until
    // the next slice, a few frames later, lets the row go to its place.
    places.show('paragraphs:7');
    rows(main, Array(70).fill(100));
    await settle();
    expect(topOf(main, 68)).toBe(200);
    clock.run(2);
    rows(main, Array(30).fill(100), 70);
    await settle();
    clock.run();
    expect(topOf(main, 68)).toBe(100);
    // Rows above laid out anew while the engine shifts the offset to hold what is in sight: the
    // row, still in sight, is put back.
    rows(main, [...Array(60).fill(100), 140, ...Array(39).fill(100)]);
    main.scrollTop -= 30;
    await settle();
    clock.run();
    expect(topOf(main, 68)).toBe(100);
    rows(main, [50], 100);
    await settle();
    expect(clock.waiting).toBe(1);

    // A jump of the program (or of the find bar) before the next frame, seen by the next frame
    // or by the scroll event, whichever comes first.
    main.scrollTop = 200;
    clock.run(5);
    expect(main.scrollTop).toBe(200);
    expect(clock.waiting).toBe(0);

    // The place is where the jump left the area.
    places.show('edit:1');
    main.replaceChildren();
    places.show('paragraphs:7');
    rows(main, Array(100).fill(100));
    await settle();
    expect(main.scrollTop).toBe(200);
  });

  it('starts with the kept places and hands every new place on, the latest last', async () => {
    const kept: [string, Place][] = [['paragraphs:7', { anchor: '43', offset: 200, scrollTop: 4000 }]];
    const handed: [string, Place][][] = [];
    const main = area();
    const places = new PlaceKeeper(main, { places: kept, keep: (places) => handed.push(places) });
    places.show('paragraphs:7');
    rows(main, Array(100).fill(100));
    await settle();
    expect(topOf(main, 43)).toBe(200);

    places.show('chapters:1');
    rows(main, Array(50).fill(100));
    main.scrollTop = 300;
    places.record();
    expect(handed.at(-1)!.map(([key]) => key)).toEqual(['paragraphs:7', 'chapters:1']);
    expect(handed.at(-1)![1][1]).toEqual({ anchor: '4', offset: 0, scrollTop: 300 });
  });
});
