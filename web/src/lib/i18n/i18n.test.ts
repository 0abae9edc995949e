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

  it('makes every counted noun agree with its number, by the last two digits in Arabic', async () => {
    const i18n = await freshStore();
    // count, then the masculine nouns (chapters, records) and the feminine ones (paragraphs,
    // markers) as Arabic writes them after it.
    const arabic: [number, string, string, string, string][] = [
      [0, '0 فصل', '0 سجل', '0 فقرة', '0 إشارة'],
      [1, 'فصل واحد', 'سجل واحد', 'فقرة واحدة', 'إشارة واحدة'],
      [2, 'فصلان', 'سجلان', 'فقرتان', 'إشارتان'],
      [3, '3 فصول', '3 سجلات', '3 فقرات', '3 إشارات'],
      [10, '10 فصول', '10 سجلات', '10 فقرات', '10 إشارات'],
      [11, '11 فصلاً', '11 سجلاً', '11 فقرة', '11 إشارة'],
      [17, '17 فصلاً', '17 سجلاً', '17 فقرة', '17 إشارة'],
      [99, '99 فصلاً', '99 سجلاً', '99 فقرة', '99 إشارة'],
      [100, '100 فصل', '100 سجل', '100 فقرة', '100 إشارة'],
      [101, '101 فصل', '101 سجل', '101 فقرة', '101 إشارة'],
      [102, '102 فصل', '102 سجل', '102 فقرة', '102 إشارة'],
      [103, '103 فصول', '103 سجلات', '103 فقرات', '103 إشارات'],
      [110, '110 فصول', '110 سجلات', '110 فقرات', '110 إشارات'],
      [111, '111 فصلاً', '111 سجلاً', '111 فقرة', '111 إشارة'],
      [199, '199 فصلاً', '199 سجلاً', '199 فقرة', '199 إشارة'],
      [200, '200 فصل', '200 سجل', '200 فقرة', '200 إشارة'],
      [1003, '1,003 فصول', '1,003 سجلات', '1,003 فقرات', '1,003 إشارات'],
      [1200, '1,200 فصل', '1,200 سجل', '1,200 فقرة', '1,200 إشارة'],
      [7.5, '7.5 فصل', '7.5 سجل', '7.5 فقرة', '7.5 إشارة'],
    ];
    const shown = (n: number) =>
      (['count_chapters', 'count_records', 'count_paragraphs', 'count_markers'] as const).map((key) => i18n.count(key, n));
    for (const [n, ...texts] of arabic) expect(shown(n), String(n)).toEqual(texts);
    const fewAndMany: [number, string, string][] = [
      [1, 'كلمة واحدة', 'نتيجة واحدة لـ'],
      [2, 'كلمتان', 'نتيجتان لـ'],
      [5, '5 كلمات', '5 نتائج لـ'],
      [20, '20 كلمة', '20 نتيجة لـ'],
      [102, '102 كلمة', '102 نتيجة لـ'],
    ];
    for (const [n, words, results] of fewAndMany) {
      expect([i18n.count('count_words', n), i18n.count('count_resultsFor', n)], String(n)).toEqual([words, results]);
    }
    expect(i18n.number(1234567)).toBe('1,234,567');
    i18n.language = 'en';
    const english: [number, string][] = [
      [0, '0 chapters, 0 records, 0 paragraphs, 0 markers, 0 words, 0 results for'],
      [1, '1 chapter, 1 record, 1 paragraph, 1 marker, 1 word, 1 result for'],
      [2, '2 chapters, 2 records, 2 paragraphs, 2 markers, 2 words, 2 results for'],
      [17, '17 chapters, 17 records, 17 paragraphs, 17 markers, 17 words, 17 results for'],
      [101, '101 chapters, 101 records, 101 paragraphs, 101 markers, 101 words, 101 results for'],
      [1200, '1,200 chapters, 1,200 records, 1,200 paragraphs, 1,200 markers, 1,200 words, 1,200 results for'],
    ];
    const keys = ['count_chapters', 'count_records', 'count_paragraphs', 'count_markers', 'count_words', 'count_resultsFor'] as const;
    for (const [n, texts] of english) expect(keys.map((key) => i18n.count(key, n)).join(', ')).toBe(texts);
  });

  it('holds every plural form of every counted noun in both languages', () => {
    const nouns = new Set(Object.keys(ar).flatMap((key) => key.match(/^(count_\w+?)_(?:zero|one|two|few|many|other)$/)?.[1] ?? []));
    expect(nouns.size).toBeGreaterThan(0);
    for (const noun of nouns) {
      for (const category of ['zero', 'one', 'two', 'few', 'many', 'other']) {
        for (const texts of [ar, en] as Record<string, unknown>[]) expect(typeof texts[`${noun}_${category}`], `${noun}_${category}`).toBe('string');
      }
    }
  });

  it('gives phrases per action and none for custom or unknown actions', async () => {
    const i18n = await freshStore();
    expect(i18n.tPhrases('suggest')).toEqual(['اقرأ الآن بيانات الرواية', 'اقرأ الآن الفقرة السابقة']);
    expect(i18n.tPhrases('custom')).toEqual([]);
    expect(i18n.tPhrases('nothing')).toEqual([]);
  });
});
