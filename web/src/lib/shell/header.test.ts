import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { i18n } from '$lib/i18n/i18n.svelte';
import { critiqueRun } from '$lib/stores/critiqueRun.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { ui } from '$lib/stores/ui.svelte';
import HeaderNav from './HeaderNav.svelte';

// jsdom lays nothing out: each tab is 100 px wide and the tabs' row 50 px, so no tab fits.
const widths = {
  offsetWidth: Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetWidth')!,
  clientWidth: Object.getOwnPropertyDescriptor(Element.prototype, 'clientWidth')!,
};

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
let target: HTMLElement;
let component: ReturnType<typeof mount> | null = null;

beforeEach(() => {
  Object.defineProperty(HTMLElement.prototype, 'offsetWidth', {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains('more') ? 30 : this.classList.contains('tab-link') ? 100 : 0;
    },
  });
  Object.defineProperty(Element.prototype, 'clientWidth', {
    configurable: true,
    get(this: Element) {
      return this.classList.contains('tabs') ? 50 : 0;
    },
  });
  target = document.createElement('div');
  document.body.append(target);
  i18n.language = 'en';
  i18n.hasAgreed = true;
  novelStore.novels = [{ id: 1, title: 'N', type: 'user', language: 'en', created_at: '', last_edited: '', chapter_count: null, word_count: null }];
  novelStore.currentNovelId = 1;
  ui.currentView = 'paragraphs';
});

afterEach(() => {
  critiqueRun.running = false;
  Object.defineProperty(HTMLElement.prototype, 'offsetWidth', widths.offsetWidth);
  Object.defineProperty(Element.prototype, 'clientWidth', widths.clientWidth);
  if (component) void unmount(component);
  component = null;
  target.remove();
});

describe('HeaderNav at a narrow width', () => {
  it('folds the tabs that do not fit into a menu that the keyboard opens, walks and leaves', async () => {
    component = mount(HeaderNav, { target });
    flushSync();
    await tick();
    flushSync();
    expect(target.querySelectorAll('.tabs > .tab-link')).toHaveLength(0);
    const more = target.querySelector<HTMLButtonElement>('.tabs .more')!;
    expect(more.getAttribute('aria-expanded')).toBe('false');

    more.focus();
    more.click();
    await settle();
    flushSync();
    const items = [...target.querySelectorAll<HTMLButtonElement>('[role=menuitem]')];
    expect(items.map((item) => item.dataset.view)).toContain('chapters');
    expect(document.activeElement).toBe(items[0]);
    expect(more.getAttribute('aria-expanded')).toBe('true');

    items[0].dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    flushSync();
    expect(target.querySelector('[role=menu]')).toBeNull();
    expect(document.activeElement).toBe(more);

    more.click();
    await tick();
    flushSync();
    target.querySelector<HTMLButtonElement>('[role=menuitem][data-view="chapters"]')!.click();
    flushSync();
    expect(ui.currentView).toBe('chapters');
    expect(target.querySelector('[role=menu]')).toBeNull();
    expect(more.classList.contains('active')).toBe(true);
  });
});

describe('HeaderNav current tab', () => {
  // Wide enough for every tab.
  beforeEach(() => {
    Object.defineProperty(Element.prototype, 'clientWidth', { configurable: true, get: () => 10000 });
  });

  const marks = () =>
    [...target.querySelectorAll<HTMLButtonElement>('.tabs > .tab-link[data-view]')]
      .filter((tab) => tab.classList.contains('active') || tab.getAttribute('aria-current') !== null)
      .map((tab) => [tab.dataset.view, tab.classList.contains('active'), tab.getAttribute('aria-current'), tab.disabled]);

  it.each([
    ['a novel open', 1, 'chapters', false, [['chapters', true, 'page', false]]],
    // The welcome page shows in place of the chapters: no tab is the current one.
    ['no novel open', null, 'chapters', false, []],
    ['no novel open, a view without one', null, 'models', false, [['models', true, 'page', false]]],
    // Locked while a critique runs, its tab still marks the page shown.
    ['a critique running', 1, 'critique', true, [['critique', true, 'page', true]]],
  ] as const)('with %s', async (_, novelId, view, running, expected) => {
    novelStore.currentNovelId = novelId;
    ui.currentView = view;
    critiqueRun.running = running;
    component = mount(HeaderNav, { target });
    flushSync();
    await tick();
    flushSync();
    expect(marks()).toEqual(expected);
  });
});
