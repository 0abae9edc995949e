import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { i18n } from '$lib/i18n/i18n.svelte';
import { ui } from '$lib/stores/ui.svelte';
import AboutPanel from '../about/AboutPanel.svelte';
import { ar, en, type TextKey } from '$lib/i18n/dictionary';
import { textIn } from '../critique/criteria';
import { GUIDE_SECTIONS, type GuideBlock } from './content';
import { blockText, cellDirection, isolateRuns, markRanges, shownSections } from './guide';
import UserGuide from './UserGuide.svelte';
import { markedTexts } from '../../../test/marks';

const shape = (block: GuideBlock) =>
  block.kind === 'list'
    ? `list:${block.items.length}`
    : block.kind === 'table'
      ? `table:${block.headers.length}x${block.rows.map((row) => row.length).join(',')}`
      : block.kind;

// A button's text without the symbol that leads it ("✦ ", "+ "), as the guide names it.
const unmarked = (text: string) => text.replace(/^[+✦✎↺⟳] /u, '');

describe('guide content', () => {
  it('has eleven sections with their own icons, the same blocks in both languages', () => {
    expect(GUIDE_SECTIONS.map((section) => section.id)).toEqual([
      'start', 'tools', 'chapters', 'search', 'repetition', 'trace', 'critique', 'models', 'export', 'import', 'chat',
    ]);
    expect(new Set(GUIDE_SECTIONS.map((section) => section.icon)).size).toBe(11);
    for (const section of GUIDE_SECTIONS) {
      expect(section.icon, section.id).toMatch(/^M/);
      expect(section.ar.blocks.map(shape), section.id).toEqual(section.en.blocks.map(shape));
    }
  });

  it('names buttons, tabs and options with the words the interface shows', () => {
    const texts = (lang: 'ar' | 'en') =>
      new Set(Object.values(lang === 'ar' ? ar : en).flatMap((v) => (typeof v === 'string' ? [unmarked(v)] : [])));
    // A quoted name ("…" in English, «…» in Arabic) is a text of the dictionary.
    const quoted = { ar: /«([^»]+)»/g, en: /"([^"]+)"/g };
    for (const lang of ['ar', 'en'] as const) {
      const shown = texts(lang);
      for (const section of GUIDE_SECTIONS) {
        const all = section[lang].blocks.map(blockText).join('\n');
        for (const [, name] of all.matchAll(quoted[lang])) expect(shown.has(unmarked(name)), `${section.id}/${lang}: ${name}`).toBe(true);
      }
    }
    // Subheadings, list items and the first cells of tables that name what a page offers.
    const named: [string, TextKey[]][] = [
      ['chapters', ['suggestFirst', 'suggestFirstChapter', 'aiSuggest', 'rephrase', 'critique']],
      ['search', ['search_tabNovel', 'search_tabData', 'search_tabCritique', 'search_tabChats']],
      ['repetition', ['rep_tabBranching']],
      ['trace', ['trace_tabStyle', 'trace_tabPacing']],
      ['models', ['model_tabList', 'model_tabFetch']],
      ['export', ['exp_addData', 'exp_addCritique', 'exp_addVersions', 'exp_addLing', 'exp_addRepeat']],
    ];
    for (const [id, keys] of named) {
      const section = GUIDE_SECTIONS.find((s) => s.id === id)!;
      for (const lang of ['ar', 'en'] as const) {
        const names = section[lang].blocks.flatMap((block) =>
          block.kind === 'subheading' ? [block.text] : block.kind === 'list' ? block.items : block.kind === 'table' ? block.rows.map((row) => row[0]) : [],
        );
        for (const key of keys) expect(names, `${id}/${lang}: ${key}`).toContain(unmarked(textIn(lang, key)));
      }
    }
    for (const lang of ['ar', 'en'] as const) expect(GUIDE_SECTIONS.find((s) => s.id === 'trace')![lang].title).toBe(textIn(lang, 'tracePage'));
    // The trace section keeps its own words for the measures.
    const trace = GUIDE_SECTIONS.find((s) => s.id === 'trace')!;
    const subheadings = (lang: 'ar' | 'en') => trace[lang].blocks.flatMap((block) => (block.kind === 'subheading' ? [block.text] : []));
    expect(subheadings('en')).toEqual(['Styles', 'Pacing', 'Variety', 'Focus', 'Drift', 'Model Opinion']);
    expect(subheadings('ar')).toEqual(['الأساليب', 'الإيقاع', 'التنوع', 'التمركز', 'الانحراف', 'رأي النموذج']);
  });

  it('filters by title or any block, in the interface language', () => {
    const ids = (language: string, query: string) => shownSections(GUIDE_SECTIONS, language, query).map((s) => s.id);
    expect(ids('en', '')).toHaveLength(11);
    expect(ids('en', '  EPUB ')).toEqual(['export']);
    expect(ids('en', 'ctrl + 0')).toEqual(['tools']);
    expect(ids('en', '###section')).toEqual(['import']);
    expect(ids('ar', 'التصدير')).toContain('export');
    expect(ids('en', 'zebra')).toEqual([]);
  });

  it('marks every literal occurrence, case ignored', () => {
    expect(markRanges('EPUB and epub', ' epub ')).toEqual([
      { start: 0, end: 4 },
      { start: 9, end: 13 },
    ]);
    expect(markRanges('a.b axb', '.')).toEqual([{ start: 1, end: 2 }]);
  });

  it('keeps paths and tags left to right inside a sentence', () => {
    const cases: [string, string][] = [
      ['في مجلد $XDG_DATA_HOME/VarnoNovels، أو ~/.local/share/VarnoNovels.', 'في مجلد \u2066$XDG_DATA_HOME/VarnoNovels\u2069، أو \u2066~/.local/share/VarnoNovels\u2069.'],
      ['بالوسوم ###NOVEL و###CHAPTER', 'بالوسوم \u2066###NOVEL\u2069 و\u2066###CHAPTER\u2069'],
      [' ###SECTION ', ' ###SECTION '],
      ['أسئلة - وصف، 1.5B', 'أسئلة - وصف، 1.5B'],
    ];
    for (const [text, shown] of cases) expect(isolateRuns(text), text).toBe(shown);
  });

  it('lays tag, key and figure cells left to right', () => {
    const cases: [string, 'ltr' | 'auto'][] = [
      ['###SECTION', 'ltr'],
      ['Ctrl + 0', 'auto'], // "+" is not among the left-to-right characters
      [' ###NOVEL ', 'ltr'],
      ['1.5B', 'ltr'],
      ['12 GB فأكثر', 'auto'],
      ['القسم', 'auto'],
    ];
    for (const [text, direction] of cases) expect(cellDirection(text), text).toBe(direction);
  });
});

describe('UserGuide', () => {
  let target: HTMLElement;
  let component: ReturnType<typeof mount> | null = null;

  beforeEach(() => {
    target = document.createElement('div');
    document.body.append(target);
  });
  afterEach(() => {
    if (component) void unmount(component);
    component = null;
    target.remove();
  });

  function search(text: string) {
    const field = target.querySelector<HTMLInputElement>('input')!;
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  }

  it('shows only the EPUB sections with every EPUB marked; no chips for a word no section holds', () => {
    i18n.language = 'en';
    component = mount(UserGuide, { target });
    expect(target.querySelectorAll('section')).toHaveLength(11);
    expect(target.querySelectorAll('.chip')).toHaveLength(11);
    search('epub');
    expect([...target.querySelectorAll('section')].map((s) => s.id)).toEqual(['export']);
    expect([...target.querySelectorAll('.chip')].map((chip) => chip.getAttribute('href'))).toEqual(['#export']);
    const marks = markedTexts(target, 'match');
    expect(marks.length).toBeGreaterThan(0);
    expect(marks.every((mark) => mark === 'EPUB')).toBe(true);
    expect(target.querySelector('section')!.textContent!.match(/EPUB/g)!.length).toBe(marks.length);

    search('zebra');
    expect(target.querySelector('.none')?.textContent).toBe('No results found.');
    expect(target.querySelectorAll('.chip')).toHaveLength(0);
  });

  it('searches the Arabic guide in Arabic and keeps tag cells left to right', () => {
    i18n.language = 'ar';
    component = mount(UserGuide, { target });
    expect(target.querySelector('input')!.placeholder).toBe('ابحث في الدليل...');
    search('###SECTION');
    const cell = [...target.querySelectorAll('td')].find((td) => td.textContent === '###SECTION')!;
    expect(cell.getAttribute('dir')).toBe('ltr');
    expect(markedTexts(cell, 'match')).toEqual(['###SECTION']);
    search('XDG_DATA_HOME/VarnoNovels');
    expect(target.querySelector('.para')?.textContent).toContain('\u2066$XDG_DATA_HOME/VarnoNovels\u2069');
    search('كلمة_غير_موجودة');
    expect(target.querySelector('.none')?.textContent).toBe('لا توجد نتائج.');
  });
});

describe('AboutPanel', () => {
  it('never shows a placeholder address as a link text', () => {
    i18n.language = 'en';
    const target = document.createElement('div');
    document.body.append(target);
    ui.showAbout = true;
    const component = mount(AboutPanel, { target });
    flushSync();
    expect(target.textContent).toContain('Version 1.0.0');
    expect(target.textContent).not.toContain('.example');
    expect(target.querySelector('a[href^="mailto:"]')).toBeNull();
    const panel = target.querySelector('[role=dialog]')!;
    panel.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(ui.showAbout).toBe(false);
    void unmount(component);
    target.remove();
  });
});
