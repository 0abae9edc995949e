import { describe, expect, it } from 'vitest';
import type { ChapterParagraphsLanguage, ExportBlock, ExportNovel, ParagraphLanguage } from '$lib/api';
import {
  branchingSection,
  chapterAverages,
  chapterCritiqueSection,
  chapterText,
  conversationSection,
  critiqueBlocks,
  CritiqueNumbering,
  flattenToText,
  knowledgeSection,
  languageSection,
  novelCritiqueSection,
  novelText,
  pacingSection,
  paragraphNotesSection,
  repetitionSection,
  styleSection,
  versionsSection,
} from './sections';

// Chapter 1 was created after chapter 2 (ids 20 and 10), and its paragraphs were reordered:
// paragraph number 1 is id 102, number 2 is id 101. Chapter 3 has no paragraphs.
const novel = (): ExportNovel => ({
  novel_id: 7,
  novel_title: 'الرحلة',
  chapters: [
    {
      id: 20,
      number: 1,
      title: 'البداية',
      paragraphs: [
        { id: 102, number: 1, text: 'نص أول' },
        { id: 101, number: 2, text: 'نص ثان' },
      ],
      critiques: [
        { id: 1, label: 'الحبكة ', text: 'جيد', chapter_id: 20, para_id: 101 },
        { id: 2, label: 'اللغة', text: 'سليمة', chapter_id: 20, para_id: 102 },
        { id: 3, label: 'الحبكة', text: 'متماسكة', chapter_id: 20, para_id: 102 },
        { id: 4, label: 'خلاصة', text: '## عام\n- نقطة', chapter_id: 20, para_id: null },
        { id: 5, label: 'فارغ', text: '   ', chapter_id: 20, para_id: null },
      ],
      para_critiques: [
        { id: 6, label: '', text: 'ملاحظة على الثانية', para_number: 2, para_id: 101 },
        { id: 7, label: '', text: 'ملاحظة على الأولى', para_number: 1, para_id: 102 },
      ],
    },
    {
      id: 10,
      number: 2,
      title: 'الطريق',
      paragraphs: [{ id: 50, number: 1, text: 'نص الفصل الثاني' }],
      critiques: [],
      para_critiques: [{ id: 8, label: '', text: 'ملاحظة', para_number: 1, para_id: 50 }],
    },
    { id: 30, number: 3, title: 'الفصل 3', paragraphs: [], critiques: [], para_critiques: [] },
  ],
  novel_critiques: [
    { id: 11, label: 'الإيقاع', text: 'على فقرة', chapter_id: null, para_id: 101 },
    { id: 12, label: 'الإيقاع', text: 'على فصل ثان', chapter_id: 20, para_id: null },
    { id: 13, label: 'الإيقاع', text: 'على فصل أول', chapter_id: 10, para_id: null },
    { id: 14, label: 'شامل', text: 'على الرواية', chapter_id: null, para_id: null },
  ],
});

const show = (blocks: ExportBlock[]) =>
  blocks.map((b) => (b.t === 'table' ? `table:${b.headers?.join('|')}` : b.t === 'blank' ? 'blank' : `${b.t}:${b.v}`));

describe('novel and chapter text', () => {
  it('without add-ons has no paragraph headings and leaves out chapters without paragraphs', () => {
    expect(show(novelText(novel(), false))).toEqual([
      'h1:رواية: الرحلة',
      'blank',
      'h2:الفصل 1: البداية',
      'blank',
      'p:نص أول',
      'blank',
      'p:نص ثان',
      'blank',
      'h2:الفصل 2: الطريق',
      'blank',
      'p:نص الفصل الثاني',
      'blank',
    ]);
  });

  it('with add-ons heads each paragraph with its number; a chapter export keeps an empty chapter', () => {
    expect(show(chapterText(novel().chapters[0], true)).slice(2, 5)).toEqual(['h3:الفقرة 1', 'p:نص أول', 'blank']);
    expect(show(chapterText(novel().chapters[2], true))).toEqual(['h2:الفصل 3: الفصل 3', 'blank']);
  });
});

describe('critique text', () => {
  it('turns Markdown lines into blocks and drops a second blank in a row', () => {
    const text = '# عنوان\n### فرعي\n#### أدق\n\n\n---\n- بند **مهم**\n* بند _مائل_\nسطر فيه `رمز` و*تأكيد*';
    expect(show(critiqueBlocks(text))).toEqual([
      'h2:عنوان',
      'h3:فرعي',
      'h3:أدق',
      'blank',
      'p:• بند مهم',
      'p:• بند مائل',
      'p:سطر فيه رمز وتأكيد',
    ]);
  });

  it('keeps the inner text of double and single underscores', () => {
    expect(show(critiqueBlocks('__قوي__ و_خفيف_'))).toEqual(['p:قوي وخفيف']);
  });
});

describe('critique sections', () => {
  const tree = novel();
  const numbering = new CritiqueNumbering(tree);

  it('numbers chapters by creation order and paragraphs by creation order within the chapter', () => {
    // Chapter number 2 (id 10) is the first created; in chapter 1, paragraph id 101 comes first.
    expect(show(paragraphNotesSection(tree.chapters, numbering, true))).toEqual([
      'h1:ملاحظات نقدية على الفقرات',
      'blank',
      'h2:الفصل 1 - الطريق',
      'h3:فقرة 1',
      'p:ملاحظة',
      'blank',
      'h2:الفصل 2 - البداية',
      'h3:فقرة 1',
      'p:ملاحظة على الثانية',
      'blank',
      'h3:فقرة 2',
      'p:ملاحظة على الأولى',
      'blank',
    ]);
  });

  it('the chapter scope has no chapter headings; a chapter without notes gives nothing', () => {
    expect(show(paragraphNotesSection([tree.chapters[1]], numbering, false))).toEqual([
      'h1:ملاحظات نقدية على الفقرات',
      'blank',
      'h3:فقرة 1',
      'p:ملاحظة',
      'blank',
    ]);
    expect(paragraphNotesSection([tree.chapters[2]], numbering, false)).toEqual([]);
  });

  it('groups a chapter critique by trimmed label under one numbered heading, then the final assessment', () => {
    expect(show(chapterCritiqueSection(tree.chapters[0], numbering))).toEqual([
      'h1:نقد الفصل 2: البداية',
      'blank',
      'h1:الملاحظات النقدية',
      'blank',
      'h2:1. المعيار: الحبكة',
      'h3:فقرة 1',
      'p:جيد',
      'blank',
      'h3:فقرة 2',
      'p:متماسكة',
      'blank',
      'h2:2. المعيار: اللغة',
      'h3:فقرة 2',
      'p:سليمة',
      'blank',
      'h1:التقييم النهائي',
      'blank',
      'h2:1. المعيار: خلاصة',
      'h2:عام',
      'p:• نقطة',
      'blank',
    ]);
    expect(chapterCritiqueSection(tree.chapters[1], numbering)).toEqual([]);
  });

  it('sorts novel critiques into paragraph, chapter and novel parts', () => {
    expect(show(novelCritiqueSection(tree, numbering))).toEqual([
      'h1:نقد الرواية',
      'blank',
      'h1:الملاحظات النقدية',
      'blank',
      'h2:1. المعيار: الإيقاع',
      'h3:الفصل 2 - البداية',
      'h3:فقرة 1',
      'p:على فقرة',
      'blank',
      'h1:الملاحظات الشاملة للفصول',
      'blank',
      'h2:1. المعيار: الإيقاع',
      'h3:الفصل 1 - الطريق',
      'p:على فصل أول',
      'blank',
      'h3:الفصل 2 - البداية',
      'p:على فصل ثان',
      'blank',
      'h1:التقييم النهائي',
      'blank',
      'h2:1. المعيار: شامل',
      'p:على الرواية',
      'blank',
    ]);
  });
});

describe('versions, knowledge and conversation', () => {
  it('heads novel versions by chapter whenever it changes', () => {
    const blocks = versionsSection([
      { para_number: 1, chapter_number: 1, chapter_title: 'أ', versions: [{ old_text: 'قديم', created_at: '2026-01-02T03:04:05' }] },
      { para_number: 2, chapter_number: 1, chapter_title: 'أ', versions: [{ old_text: 'أقدم', created_at: '' }, { old_text: 'ب', created_at: '2026-01-01 10:00:00' }] },
      { para_number: 1, chapter_number: 2, chapter_title: '', versions: [{ old_text: 'ج', created_at: '2026-01-03 00:00:00' }] },
    ]);
    expect(show(blocks)).toEqual([
      'h1:سجل النسخ السابقة',
      'blank',
      'h2:الفصل 1: أ',
      'h3:فقرة 1 — نسخة سابقة واحدة:',
      'h3:نسخة 1  2026-01-02 03:04',
      'p:قديم',
      'blank',
      'h3:فقرة 2 — نسختان سابقتان:',
      'h3:نسخة 1',
      'p:أقدم',
      'blank',
      'h3:نسخة 2  2026-01-01 10:00',
      'p:ب',
      'blank',
      'h2:الفصل 2',
      'h3:فقرة 1 — نسخة سابقة واحدة:',
      'h3:نسخة 1  2026-01-03 00:00',
      'p:ج',
      'blank',
    ]);
  });

  it('uses second-level paragraph headings for one chapter', () => {
    const blocks = versionsSection([{ para_number: 3, versions: [{ old_text: 'x', created_at: '2026-01-01 00:00:00' }] }]);
    expect(show(blocks).slice(2, 4)).toEqual(['h2:فقرة 3 — نسخة سابقة واحدة:', 'h3:نسخة 1  2026-01-01 00:00']);
  });

  it('writes each knowledge entry on one line, "عام" for an empty section', () => {
    const blocks = knowledgeSection([
      { section: 'شخصيات', title: 'سالم', content: 'بطل' },
      { section: '', title: 'مدينة', content: 'ساحلية' },
    ]);
    expect(show(blocks)).toEqual(['h1:بيانات الرواية', 'blank', 'p:[شخصيات] سالم: بطل', 'p:[عام] مدينة: ساحلية', 'blank']);
  });

  it('writes a conversation, "—" for an empty title and no date line when the date is unknown', () => {
    const blocks = conversationSection('', null, [{ user: 'سؤال', assistant: 'جواب' }]);
    expect(show(blocks)).toEqual(['h1:محادثة: —', 'blank', 'h3:مستخدم', 'p:سؤال', 'h3:مساعد', 'p:جواب', 'blank']);
    const dated = conversationSection('عن الفصل', Date.UTC(2026, 0, 15, 12), []);
    expect(dated[1].t).toBe('p');
    expect(dated[1].v).not.toBe('');
  });
});

describe('plain text', () => {
  it('frames a first-level heading with 17 "=" and joins table cells with bars', () => {
    const text = flattenToText([
      { t: 'h1', v: 'عنوان' },
      { t: 'h2', v: 'فرعي' },
      { t: 'blank' },
      { t: 'table', headers: ['أ', 'ب'], rows: [['1', '2']] },
      { t: 'p', v: 'نهاية' },
    ]);
    expect(text).toBe('================= عنوان =================\nفرعي\n\nأ  |  ب\n1  |  2\n\nنهاية');
  });
});

const para = (over: Partial<ParagraphLanguage>): ParagraphLanguage => ({
  para_number: 1,
  word_count: 40,
  mattr: 0.5,
  tfidf_score: 0.2,
  tfidf_word: 'بحر',
  tfidf_short: false,
  zipf_score: 20,
  too_short: false,
  ...over,
});

describe('analysis sections', () => {
  const language: ChapterParagraphsLanguage[] = [
    {
      chapter_id: 10,
      chapter_number: 1,
      title: 'أ',
      paragraphs: [
        para({ para_number: 1, mattr: 0.9, tfidf_score: 0.4, zipf_score: 10 }),
        para({ para_number: 2, mattr: 0.905, tfidf_score: 0.1, tfidf_word: 'ريح', zipf_score: 70.5 }),
        para({ para_number: 3, word_count: 5, tfidf_short: true, too_short: true, tfidf_word: '', tfidf_score: 0.9 }),
      ],
    },
    { chapter_id: 11, chapter_number: 2, title: 'ب', paragraphs: [para({ too_short: true, tfidf_short: true })] },
  ];

  it('bands every paragraph, marks short ones and averages without them', () => {
    const diversity = languageSection('diversity', language, { kind: 'novel' });
    expect(diversity[3]).toEqual({ t: 'table', headers: ['الفصل', 'العنوان', 'المعدل'], rows: [['1', 'أ', '90%'], ['2', 'ب', '—']] });
    expect(diversity[5]).toEqual({ t: 'h2', v: 'الفصل 1: أ  ←  معدل 90%' });
    expect(diversity[6].rows).toEqual([
      ['1', '90%', 'ثري'],
      ['2', '91%', 'ثري جداً'],
      ['3', '—', 'قصيرة'],
    ]);

    const concentration = languageSection('concentration', language, { kind: 'chapter', chapterId: 10 });
    expect(show(concentration)).toEqual(['h1:التمركز', 'blank', 'h2:الفصل 1: أ  ←  معدل 63%', 'table:فقرة|التمركز|الكلمة المحورية|التصنيف', 'blank']);
    expect(concentration[3].rows).toEqual([
      ['1', '100%', 'بحر', 'بؤري جداً'],
      ['2', '25%', 'ريح', 'منتشر جداً'],
      ['3', '—', '—', 'قصيرة'],
    ]);

    const deviation = languageSection('deviation', language, { kind: 'chapter', chapterId: 10 });
    expect(deviation[3].rows).toEqual([
      ['1', '10%', 'طبيعي جداً'],
      ['2', '71%', 'ضعيف جداً'],
      ['3', '—', 'قصيرة'],
    ]);
  });

  it('takes a peak of 0.001 when every score is 0', () => {
    expect(chapterAverages.concentration([para({ tfidf_score: 0 }), para({ tfidf_score: 0 })])).toBe('0%');
  });

  it('writes style averages and paragraphs in the novel scope, and the overall line in the chapter scope', () => {
    const style = [
      {
        chapter_id: 10,
        chapter_number: 1,
        title: 'أ',
        mutakallim: 50,
        ghaib: 33.3,
        mukhatab: 16.7,
        total_markers: 6,
        paragraphs: [{ para_number: 1, mutakallim: 50, ghaib: 33.3, mukhatab: 16.7, total_markers: 6 }],
      },
      { chapter_id: 11, chapter_number: 2, title: 'ب', mutakallim: 0, ghaib: 0, mukhatab: 0, total_markers: 0, paragraphs: [] },
    ];
    expect(show(styleSection(style, { kind: 'novel' }))).toEqual([
      'h1:الأساليب',
      'blank',
      'h2:معدلات الفصول',
      'table:الفصل|العنوان|المتكلم %|الغائب %|المخاطَب %',
      'blank',
      'h2:الفصل 1: أ',
      'table:فقرة|المتكلم %|الغائب %|المخاطَب %',
      'blank',
    ]);
    const chapter = styleSection(style, { kind: 'chapter', chapterId: 10 });
    expect(show(chapter).slice(2)).toEqual([
      'h2:الفصل 1: أ',
      'table:فقرة|المتكلم %|الغائب %|المخاطَب %',
      'blank',
      'p:المعدل العام: 50% متكلم / 33.3% غائب / 16.7% مخاطَب',
      'blank',
    ]);
    expect(chapter[3].rows).toEqual([['1', '50', '33.3', '16.7']]);
    expect(show(styleSection(style, { kind: 'chapter', chapterId: 11 }))).toEqual(['h1:الأساليب', 'blank']);
  });

  it('bands pacing at the bound itself: 4 is rapid, 4.01 fast', () => {
    const pacing = [
      {
        chapter_id: 10,
        chapter_number: 1,
        title: 'أ',
        avg: 8.7,
        paragraphs: [
          { para_number: 1, avg_sentence_len: 4 },
          { para_number: 2, avg_sentence_len: 4.01 },
          { para_number: 3, avg_sentence_len: 18.5 },
        ],
      },
    ];
    const blocks = pacingSection(pacing, { kind: 'novel' });
    expect(blocks[3].rows).toEqual([['1', 'أ', '8.7']]);
    expect(blocks[5]).toEqual({ t: 'h2', v: 'الفصل 1: أ  ←  متوسط 8.7 كلمة' });
    expect(blocks[6].rows).toEqual([
      ['1', '4', 'خاطف'],
      ['2', '4.01', 'سريع'],
      ['3', '18.5', 'ثقيل'],
    ]);
  });

  it('lists at most 15 repeated items per kind, three-word first, and leaves out empty kinds', () => {
    const many = Array.from({ length: 20 }, (_, i) => ({ phrase: `كلمة${i}`, count: 20 - i }));
    const blocks = repetitionSection({ '1': many, '2': [], '3': [{ phrase: 'في ذلك اليوم', count: 3 }] });
    expect(show(blocks)).toEqual(['h1:التكرار', 'blank', 'h2:ثلاثيات', 'table:العبارة|التكرارات', 'blank', 'h2:مفردات', 'table:الكلمة|التكرارات', 'blank']);
    expect(blocks[3].rows).toEqual([['في ذلك اليوم', '3']]);
    expect(blocks[6].rows).toHaveLength(15);
  });

  it('gives a branching item one row per follower, the first two cells only on its first row', () => {
    const blocks = branchingSection([
      {
        word: 'ثم',
        total: 8,
        followers: [
          { word: 'قال', count: 4, pct: 50 },
          { word: 'مضى', count: 2, pct: 25 },
          { word: 'عاد', count: 1, pct: 12.5 },
        ],
      },
      { word: 'لا', total: 3, followers: [] },
    ]);
    expect(blocks[2].rows).toEqual([
      ['ثم', '8', 'قال', '4', '50%'],
      ['', '', 'مضى', '2', '25%'],
      ['', '', 'عاد', '1', '12.5%'],
      ['لا', '3', '—', '—', '—'],
    ]);
  });
});
