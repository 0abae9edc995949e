import { describe, expect, it, vi } from 'vitest';
import { ar, en, TEXT_MODULES, type TextKey } from './dictionary';

async function freshStore() {
  vi.resetModules();
  return (await import('./i18n.svelte')).i18n;
}

describe('dictionaries', () => {
  it('hold the same keys in the same order, each with a text or list', () => {
    expect(Object.keys(en)).toEqual(Object.keys(ar));
    for (const [key, value] of Object.entries(ar)) {
      if (key === 'thinkActionPhrases') continue;
      expect(typeof value === 'string' && value !== '', key).toBe(true);
      expect(typeof (en as Record<string, unknown>)[key] === 'string', key).toBe(true);
    }
  });

  it('keep each key in one module, each module with the same keys in both languages', () => {
    const owner = new Map<string, string>();
    for (const [name, texts] of Object.entries(TEXT_MODULES)) {
      expect(Object.keys(texts.en), name).toEqual(Object.keys(texts.ar));
      for (const key of Object.keys(texts.ar)) {
        expect(owner.get(key), `${key} in ${name}`).toBeUndefined();
        owner.set(key, name);
      }
    }
    expect(owner.size).toBe(Object.keys(ar).length);
  });

  it('keep tags and file extensions left to right inside Arabic texts', () => {
    // "###NOVEL" or "(.txt)" in a right-to-left line shows as "NOVEL###" and "(txt.)" unless
    // isolated (LRI ... PDI).
    const bare = /(?<!\u2066)(?:#{3}[A-Z]+|\.[a-z]{2,4}\b)(?!\u2069)/;
    for (const [key, text] of Object.entries(ar)) {
      if (typeof text !== 'string' || !/[\u0600-\u06ff]/.test(text)) continue;
      expect(text, key).not.toMatch(bare);
    }
  });

  it('say the texts the views quote, word for word', () => {
    // Each was once worded otherwise. [key, Arabic, English]
    const quoted: [TextKey, string, string][] = [
      // Result panel titles, buttons and save states.
      ['rephrase', 'إعادة الصياغة', 'Rephrase'],
      ['critique', 'ملاحظات نقدية', 'Critical Notes'],
      ['suggest', 'اقتراح فقرة جديدة', 'Suggest Next Paragraph'],
      ['suggestFirstTitle', 'اقتراح الفقرة الأولى', 'Suggest First Paragraph'],
      ['suggestFirstChapterTitle', 'اقتراح الفقرة الأولى من الفصل', 'Suggest First Paragraph of Chapter'],
      ['saveCritique', 'حفظ', 'Save Note'],
      ['critiqueSaved', 'تم الحفظ', 'Saved'],
      ['saveFailed', 'فشل الحفظ', 'Save Failed'],
      // Critique page.
      ['crit_notesSummary', 'استخلاص الملاحظات', 'Notes summary'],
      ['crit_finalPrefix', 'نهائي:', 'Final:'],
      ['crit_finalAssessment', 'التقييم النهائي', 'Final Assessment'],
      ['crit_dataStructLabel', 'نقد بنية البيانات', 'Data structure critique'],
      ['crit_dataRoadmapLabel', 'خطة المسار المقترحة', 'Proposed roadmap'],
      ['crit_dataHeading', 'نقد البيانات', 'Data critique'],
      ['crit_settings', 'إعدادات النقد', 'Critique Settings'],
      ['crit_customCriterion', 'معيار مخصص', 'Custom Criterion'],
      ['crit_selectChapter', 'اختر فصلاً', 'Select chapter'],
      ['crit_notes', 'ملاحظات', 'Notes'],
      ['crit_noParagraphs', 'لا توجد فقرات', 'No paragraphs found'],
      ['startCritiqueBtn', 'ابدأ النقد', 'Start Critique'],
      // Review table: headings, tooltip and the pieces of a statement.
      ['col_serial', 'م', 'S'],
      ['reviewsColType', 'المجال', 'Scope'],
      ['reviewsColStatement', 'البيان', 'Statement'],
      ['reviewsSkipHint', 'تجاوز — لا يُصدَّر', 'Skip — excluded from export'],
      ['reviewsParaWord', 'فقرة', 'Paragraph'],
      ['reviewsChapterWord', 'الفصل', 'Chapter'],
      ['reviewsCondense', 'استخلاص', 'Condensation'],
      ['reviewsFinal', 'تقييم نهائي', 'Final evaluation'],
      ['reviewsNovelWord', 'الرواية', 'The novel'],
      ['reviewsDataStatement', 'بيانات الرواية', 'Novel data'],
      // Trace cards and tooltips, the export add-on, the policies' button.
      ['trace_centrality', 'التمركز', 'Centrality'],
      ['exp_addLing', 'تحليلات لغوية (أساليب، إيقاع، تنوع، تمركز، انحراف).', 'Linguistic analytics (styles, pacing, variety, focus, drift).'],
      ['terms_ok', 'تم', 'ok'],
      // The unsaved-text question's button that stays.
      ['leave_keep', 'متابعة التحرير', 'Keep editing'],
    ];
    for (const [key, arabic, english] of quoted) expect([ar[key], en[key]], key).toEqual([arabic, english]);
  });

  it('give each thing one name', () => {
    const bare = (text: string) => text.replace(/^ال/, '').toLowerCase();
    for (const texts of [ar, en]) {
      expect([texts.rep_index, texts.chats_colSerial], 'serial columns').toEqual([texts.col_serial, texts.col_serial]);
      // A trace measure's card and tooltip; the trace page in the chat's tag.
      expect(texts.trace_deviation).toBe(texts.trace_tabDeviation);
      expect(bare(texts.tracePage)).toBe(texts.chat_critTrace.toLowerCase());
      // The way to the data priming, as the critique page tells it.
      const { searchBtn, search_tabData, knowledgeAdd, data_initBtn } = texts;
      const steps =
        texts === ar
          ? [`صفحة ${searchBtn}`, `تبويب ${search_tabData}`, `زر ${knowledgeAdd}`, `زر ${data_initBtn}`]
          : [`${searchBtn} page`, `${search_tabData} tab`, `${knowledgeAdd} button`, `${data_initBtn} button`];
      for (const step of steps) expect(texts.crit_dataNeedInit.toLowerCase(), step).toContain(step.toLowerCase());
      expect(texts.welcomeModelsWord).toContain(texts.model_navTab);
    }
  });

  it('give every action the same number of phrases in both languages', () => {
    for (const [action, phrases] of Object.entries(ar.thinkActionPhrases)) {
      expect(en.thinkActionPhrases[action], action).toHaveLength(phrases.length);
    }
  });
});

describe('I18nStore', () => {
  it('starts in Arabic without a selection when nothing is stored', async () => {
    const i18n = await freshStore();
    expect(i18n.language).toBe('ar');
    expect(i18n.hasSelection).toBe(false);
    expect(i18n.t('cancel')).toBe('إلغاء');
  });

  it('treats any stored language other than "ar" as English, and as a selection', async () => {
    localStorage.setItem('lang', 'fr');
    const i18n = await freshStore();
    expect(i18n.language).toBe('fr');
    expect(i18n.hasSelection).toBe(true);
    expect(i18n.dir).toBe('ltr');
    expect(i18n.t('cancel')).toBe('Cancel');
  });

  it('agrees only to the exact text "true"', async () => {
    localStorage.setItem('terms_agreed', 'TRUE');
    const i18n = await freshStore();
    expect(i18n.hasAgreed).toBe(false);
    i18n.agreeTerms();
    expect(localStorage.getItem('terms_agreed')).toBe('true');
    expect((await freshStore()).hasAgreed).toBe(true);
  });

  it('shows a missing key as its name and switches texts with the language', async () => {
    const i18n = await freshStore();
    expect(i18n.t('noSuchKey' as TextKey)).toBe('noSuchKey');
    // @ts-expect-error a key that no dictionary holds fails the type check
    expect(i18n.t('cancle')).toBe('cancle');
    i18n.setLanguage('en');
    expect(localStorage.getItem('lang')).toBe('en');
    expect(i18n.t('chapterLimitReached')).toBe('Chapter limit reached (100 chapters)');
    expect(i18n.tArr('cancel')).toEqual([]);
  });

  it('writes counts with one digit system and the plural form of the count, in both languages', async () => {
    const i18n = await freshStore();
    const arabic: [number, string][] = [
      [0, '0 فقرة'],
      [1, 'فقرة واحدة'],
      [2, 'فقرتان'],
      [4, '4 فقرات'],
      [10, '10 فقرات'],
      [11, '11 فقرة'],
      [100, '100 فقرة'],
      [103, '103 فقرات'],
      [1200, '1,200 فقرة'],
    ];
    for (const [count, text] of arabic) expect(i18n.count('count_paragraphs', count)).toBe(text);
    expect(i18n.count('count_chapters', 12)).toBe('12 فصلاً');
    expect(i18n.number(1234567)).toBe('1,234,567');
    i18n.language = 'en';
    const english: [number, string][] = [
      [0, '0 words'],
      [1, '1 word'],
      [2, '2 words'],
      [1200, '1,200 words'],
    ];
    for (const [count, text] of english) expect(i18n.count('count_words', count)).toBe(text);
  });

  it('gives phrases per action and none for custom or unknown actions', async () => {
    const i18n = await freshStore();
    expect(i18n.tPhrases('suggest')).toEqual(['اقرأ الآن بيانات الرواية', 'اقرأ الآن الفقرة السابقة']);
    expect(i18n.tPhrases('custom')).toEqual([]);
    expect(i18n.tPhrases('nothing')).toEqual([]);
  });
});
