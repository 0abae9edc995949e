import { afterEach, describe, expect, it } from 'vitest';
import { PlaceKeeper } from './places';

// A main area whose rows are laid out by hand: jsdom has no layout.
function area() {
  const element = document.createElement('main');
  document.body.append(element);
  Object.defineProperty(element, 'clientHeight', { value: 500 });
  element.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
  return element;
}

// Rows of the given heights, one after another, under the area's scroll offset.
function rows(main: HTMLElement, heights: number[]) {
  main.replaceChildren();
  let y = 0;
  heights.forEach((height, index) => {
    const row = document.createElement('article');
    row.dataset.place = String(index + 1);
    const top = y;
    Object.defineProperty(row, 'offsetHeight', { value: height });
    row.getBoundingClientRect = () => ({ top: top - main.scrollTop }) as DOMRect;
    main.append(row);
    y += height;
  });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => document.body.replaceChildren());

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
    expect(main.querySelector<HTMLElement>('[data-place="43"]')!.getBoundingClientRect().top).toBe(200);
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
    main.replaceChildren();
    main.scrollTop = 300;
    places.record();

    places.show('chapters:1');
    rows(main, Array(50).fill(100));
    places.show('chapters:1');
    expect(main.querySelector<HTMLElement>('[data-place="21"]')!.getBoundingClientRect().top).toBe(-50);
    places.show('search:1');
    expect(main.scrollTop).toBe(300);
    places.show('chapters:2');
    expect(main.scrollTop).toBe(0);
  });
});
