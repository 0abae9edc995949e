import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fakeBackend } from '../../../test/fakeBackend';
import { safeAddress } from './markdown';
import MarkdownView from './MarkdownView.svelte';

let target: HTMLElement;
let component: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (component) void unmount(component);
  component = null;
  target?.remove();
});

// Mounts the view and returns a function that feeds it the text grown by one more piece.
function view() {
  target = document.body.appendChild(document.createElement('div'));
  const props = $state({ text: '', complete: false });
  component = mount(MarkdownView, { target, props });
  flushSync();
  const root = target.querySelector<HTMLElement>('.markdown')!;
  return {
    root,
    feed(pieces: string[]) {
      for (const piece of pieces) {
        props.text += piece;
        flushSync();
      }
    },
    finish() {
      props.complete = true;
      flushSync();
    },
    restart(text: string) {
      props.complete = false;
      props.text = text;
      flushSync();
    },
  };
}

// Splits a text into pieces of a few characters, as chunks arrive.
const pieces = (text: string, size = 3) => Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, i * size + size));

describe('MarkdownView', () => {
  it('shows a table row that is completed only at the end', () => {
    const md = view();
    md.feed(pieces('| name | role |\n|---|---|\n| Salma | heroine |\n| Omar | broth'));
    const cells = () => [...md.root.querySelectorAll('tbody tr:last-child td')].map((td) => td.textContent?.trim());
    expect([...md.root.querySelectorAll('th')].map((th) => th.textContent?.trim())).toEqual(['name', 'role']);
    expect(cells()[1]).not.toBe('brother');
    md.feed(['er']);
    md.finish();
    expect(cells()).toEqual(['Omar', 'brother']);
    expect(md.root.querySelectorAll('tbody tr')).toHaveLength(2);
  });

  it('shows markup as text and inserts no element of its own', () => {
    const md = view();
    md.feed(pieces('Some <b>bold</b> and <img src=x onerror=alert(1)> **real**'));
    md.finish();
    expect(md.root.textContent).toContain('<b>bold</b>');
    expect(md.root.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(md.root.querySelector('b')).toBeNull();
    expect(md.root.querySelector('img')).toBeNull();
    expect(md.root.querySelector('strong')?.textContent).toBe('real');
  });

  it('opens only http, https and mailto links, outside the page', () => {
    const backend = fakeBackend({ 'plugin:shell|open': null });
    const md = view();
    md.feed(pieces('[bad](javascript:alert(1)) [data](data:text/html,x) [good](https://example.com/a) [mail](mailto:a@b.c)'));
    md.finish();
    const links = [...md.root.querySelectorAll('a')];
    expect(links.map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['bad', null],
      ['data', null],
      ['good', 'https://example.com/a'],
      ['mail', 'mailto:a@b.c'],
    ]);
    for (const link of links) {
      const click = new MouseEvent('click', { bubbles: true, cancelable: true });
      link.dispatchEvent(click);
      expect(click.defaultPrevented).toBe(true);
    }
    expect(backend.argsOf('plugin:shell|open')).toEqual([{ path: 'https://example.com/a' }, { path: 'mailto:a@b.c' }]);
  });

  it('shows an image as a link with its alternative text and fetches nothing', () => {
    const md = view();
    md.feed(pieces('Look: ![a map of the city](https://example.com/map.png) and ![](http://e.com/x.png)'));
    md.finish();
    expect(md.root.querySelector('img')).toBeNull();
    const images = [...md.root.querySelectorAll('a.md-image')];
    expect(images.map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['a map of the city', 'https://example.com/map.png'],
      ['http://e.com/x.png', 'http://e.com/x.png'],
    ]);
    expect(md.root.querySelector('[src]')).toBeNull();
  });

  it('starts over when a new, shorter answer begins', () => {
    const md = view();
    md.feed(pieces('# First answer\n\nwith text'));
    md.finish();
    expect(md.root.querySelector('h1')?.textContent).toBe('First answer');
    md.restart('');
    md.feed(['Sec', 'ond']);
    md.finish();
    expect(md.root.querySelector('h1')).toBeNull();
    expect(md.root.textContent).toBe('Second');
  });

  it('keeps the code block language out of the class list', () => {
    const md = view();
    md.feed(pieces('```evil-class\nx = 1\n```\n'));
    md.finish();
    const code = md.root.querySelector('pre code') as HTMLElement;
    expect(code.textContent).toContain('x = 1');
    expect(code.className).toBe('');
    expect(code.dataset.lang).toBe('evil-class');
  });
});

// An Arabic answer with a paragraph, a list and a bold word, and the elements it becomes.
const ARABIC = 'لا شك أن الفقرة جميلة، لكنه طويل لأنه يكرر.\n\n- فقرة أولى\n- لكنه **مشكلة** كبيرة\n\nانتهى الرد هنا';
const ARABIC_HTML =
  '<p>لا شك أن الفقرة جميلة، لكنه طويل لأنه يكرر.</p><ul><li>فقرة أولى</li><li>لكنه <strong>مشكلة</strong> كبيرة</li></ul><p>انتهى الرد هنا</p>';

// Places where two text nodes sit side by side: the engine would shape them apart.
function splitRuns(root: HTMLElement): string[] {
  const splits: string[] = [];
  for (const element of [root, ...root.querySelectorAll('*')]) {
    for (let node = element.firstChild; node?.nextSibling; node = node.nextSibling) {
      if (node instanceof Text && node.nextSibling instanceof Text) splits.push(`${node.data}|${node.nextSibling.data}`);
    }
  }
  return splits;
}

// Cuts a text at the given offsets.
const cutAt = (text: string, offsets: number[]) => [0, ...offsets].map((start, i) => text.slice(start, offsets[i] ?? text.length));

describe('MarkdownView with Arabic pieces', () => {
  it.each([
    ['the whole answer at once', [ARABIC]],
    ['a letter at a time', [...ARABIC]],
    ['three letters at a time', pieces(ARABIC)],
    // Inside «لا», «لكنه», «لأنه», «فقرة», «مشكلة», «كبيرة» and «انتهى», inside «**», and around a
    // block's start.
    ['pieces cut inside words', cutAt(ARABIC, [1, 26, 34, 44, 47, 49, 62, 65, 69, 75, 82])],
  ])('%s: one text node per run, the text exact', (_name, parts) => {
    const md = view();
    for (const part of parts) {
      md.feed([part]);
      expect(splitRuns(md.root)).toEqual([]);
    }
    md.finish();
    expect(splitRuns(md.root)).toEqual([]);
    expect(md.root.innerHTML).toBe(ARABIC_HTML);
  });
});

describe('safeAddress', () => {
  it.each([
    ['https://example.com', 'https://example.com'],
    [' http://example.com/x ', 'http://example.com/x'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['JavaScript:alert(1)', null],
    ['tel:123', null],
    ['file:///etc/passwd', null],
    ['/relative', null],
    ['', null],
  ])('%s', (address, expected) => {
    expect(safeAddress(address)).toBe(expected);
  });
});
