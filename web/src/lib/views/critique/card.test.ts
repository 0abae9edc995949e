import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { i18n } from '$lib/i18n/i18n.svelte';
import { newBatch } from '$lib/stores/critiqueRun.svelte';
import CritiqueCard from './CritiqueCard.svelte';
import { textIn } from './criteria';
import { splitCancelLine } from '../result/cancelLine';

let target: HTMLElement | null = null;
let component: ReturnType<typeof mount> | null = null;

afterEach(async () => {
  if (component) await unmount(component);
  target?.remove();
  component = null;
});

describe('a cancelled card', () => {
  it('shows its cancel line whatever the answer left open', () => {
    i18n.language = 'en';
    const line = textIn('en', 'crit_cancelled');
    for (const answer of ['plain words', 'a link to [somewhere](', '```\nopen code']) {
      const batch = newBatch({ kind: 'note', label: 'Plot', text: `${answer}\n\n${line}`, status: 'done' });
      target = document.body.appendChild(document.createElement('div'));
      component = mount(CritiqueCard, { target, props: { batch, level: 'chapter', offerActions: false, onregenerate: () => {} } });
      flushSync();
      const body = target.querySelector('.body')!.textContent!;
      expect(body.trimEnd().endsWith(line), `${answer}: ${body}`).toBe(true);
      expect(body.split(line)).toHaveLength(2); // once
      void unmount(component);
      component = null;
      target.remove();
    }
  });
});

describe('a card being written again', () => {
  it('keeps the text being typed over in one text node, wherever the cursor stands', () => {
    i18n.language = 'ar';
    const shown = 'لكنه جميل جداً';
    for (const at of [0, 2, 5, Array.from(shown).length]) {
      const batch = newBatch({ kind: 'note', label: 'الحبكة', text: 'نص قديم', status: 'done' });
      Object.assign(batch, { regenning: true, regenAnimText: shown, regenCursorPos: at });
      target = document.body.appendChild(document.createElement('div'));
      component = mount(CritiqueCard, { target, props: { batch, level: 'chapter', offerActions: true, onregenerate: () => {} } });
      flushSync();
      const texts = [...target.querySelector('.typing')!.childNodes].filter((node) => node instanceof Text && node.data !== '');
      expect(texts.map((node) => (node as Text).data), `cursor at ${at}`).toEqual([shown]);
      void unmount(component);
      component = null;
      target.remove();
    }
  });
});

describe('splitCancelLine', () => {
  it.each([
    ['an answer\n\n— Cancelled —', { answer: 'an answer', line: '— Cancelled —' }],
    ['[link](\n\n— تم الإلغاء —', { answer: '[link](', line: '— تم الإلغاء —' }],
    ['— Cancelled —', { answer: '— Cancelled —', line: '' }], // no blank line before it: part of the answer
    ['an answer', { answer: 'an answer', line: '' }],
  ])('%j', (text, expected) => {
    expect(splitCancelLine(text, ['— تم الإلغاء —', '— Cancelled —'])).toEqual(expected);
  });
});
