import { afterEach, describe, expect, it, vi } from 'vitest';
import { fail, fakeBackend, ok } from '../../../test/fakeBackend';
import type { Args } from '$lib/api/bridge';
import type { ExportBlock, ExportNovel } from '$lib/api';
import { ExportPageStore } from './exportPage.svelte';

const NOW = new Date(2026, 2, 4, 5, 6, 7);
const STAMP = '20260304050607';

const tree: ExportNovel = {
  novel_id: 7,
  novel_title: 'الرحلة',
  chapters: [
    {
      id: 20,
      number: 3,
      title: 'البداية',
      paragraphs: [{ id: 101, number: 1, text: 'نص' }],
      critiques: [{ id: 1, label: 'خلاصة', text: 'جيد', chapter_id: 20, para_id: null }],
      para_critiques: [{ id: 2, label: '', text: 'ملاحظة', para_number: 1, para_id: 101 }],
    },
  ],
  novel_critiques: [{ id: 3, label: 'شامل', text: 'رأي', chapter_id: null, para_id: null }],
};

const knowledge = (count: number) =>
  Array.from({ length: count }, (_, i) => ({ id: i + 1, section: 'شخصيات', title: `شخص ${i + 1}`, content: 'وصف' }));

// A backend with every read the page may send; `over` replaces entries.
function backend(over: Record<string, unknown> = {}) {
  const entries = knowledge(120);
  return fakeBackend({
    get_export_data: ok(tree),
    get_chapter_versions: ok([{ para_number: 1, versions: [{ old_text: 'قديم', created_at: '2026-01-01 00:00:00' }] }]),
    get_novel_versions: ok([]),
    get_knowledge_list: (args: Args) => ok(entries.slice(args.offset as number, (args.offset as number) + (args.limit as number))),
    get_paragraphs_language: ok([]),
    get_novel_pacing: ok([]),
    get_novel_style: ok([]),
    analyze_chapter: ok({ repetition: { '1': [], '2': [], '3': [{ phrase: 'أ ب ج', count: 2 }] }, branching: [] }),
    analyze_novel: ok({ repetition: { '1': [], '2': [], '3': [] }, branching: [] }),
    save_txt_file: ok('/tmp/out.txt'),
    save_docx_file: ok('/tmp/out.docx'),
    save_epub_file: ok('/tmp/out.epub'),
    save_fb2_file: ok('/tmp/out.fb2'),
    ...over,
  } as Parameters<typeof fakeBackend>[0]);
}

const sentBlocks = (args: Args): ExportBlock[] => JSON.parse(args.content as string);
const h1s = (blocks: ExportBlock[]) => blocks.filter((b) => b.t === 'h1').map((b) => b.v);

afterEach(() => vi.useRealTimers());

describe('exporting a novel or a chapter', () => {
  it('reads every knowledge entry page by page, past the first 50', async () => {
    const fake = backend();
    const page = new ExportPageStore();
    page.setGroup('novelData', true);
    page.setFormat('docx');
    await page.export(7, 'ar', NOW);

    expect(fake.argsOf('get_knowledge_list').map((a) => [a.offset, a.limit])).toEqual([[0, 50], [50, 50], [100, 50]]);
    const blocks = sentBlocks(fake.argsOf('save_docx_file')[0]);
    const lines = blocks.filter((b) => b.t === 'p' && b.v?.startsWith('[شخصيات]'));
    expect(lines).toHaveLength(120);
    expect(lines[119].v).toBe('[شخصيات] شخص 120: وصف');
    expect(page.result).toBe('exported');
  });

  it('names a novel file without add-ons N<id>_<stamp> and sends the blocks with the language', async () => {
    const fake = backend();
    const page = new ExportPageStore();
    page.setFormat('docx');
    await page.export(7, 'en', NOW);
    const [args] = fake.argsOf('save_docx_file');
    expect(args.filename).toBe(`N7_${STAMP}.docx`);
    expect(args.lang).toBe('en');
    expect(fake.argsOf('get_export_data')).toEqual([{ novelId: 7, lang: 'en' }]);
    expect(h1s(sentBlocks(args))).toEqual(['رواية: الرحلة']);
    expect(sentBlocks(args).some((b) => b.t === 'h3')).toBe(false);
  });

  it('a chapter with add-ons: _CH and the chapter number, _AD, the chapter reads and sections in order', async () => {
    const fake = backend();
    const page = new ExportPageStore();
    page.setScope('chapter');
    page.chapterId = 20;
    page.setAll(true);
    await page.export(7, 'ar', NOW);

    const [args] = fake.argsOf('save_txt_file');
    expect(args.filename).toBe(`N7_CH3_AD_${STAMP}.txt`);
    expect(fake.argsOf('get_chapter_versions')).toEqual([{ chapterId: 20 }]);
    expect(fake.argsOf('analyze_chapter')).toEqual([{ chapterId: 20 }]);
    expect(fake.argsOf('get_novel_versions')).toEqual([]);
    const headings = (args.content as string).split('\n').filter((line) => line.startsWith('='));
    expect(headings).toEqual(
      [
        'ملاحظات نقدية على الفقرات',
        'نقد الفصل 1: البداية',
        'التقييم النهائي',
        'سجل النسخ السابقة',
        'بيانات الرواية',
        'الأساليب',
        'الإيقاع',
        'التنوع',
        'التمركز',
        'الانحراف',
        'التكرار',
        'التشجر',
      ].map((text) => `================= ${text} =================`),
    );
    expect(args.content).toContain('الفقرة 1');
    expect(args.content).not.toContain('نقد الرواية');
  });

  it('leaves out a section whose read is unsuccessful, and fails on a rejected read', async () => {
    let fake = backend({ get_knowledge_list: fail('load_failed'), get_novel_style: fail('x') });
    const page = new ExportPageStore();
    page.setGroup('novelData', true);
    page.setGroup('linguistic', true);
    page.setFormat('docx');
    await page.export(7, 'ar', NOW);
    const names = h1s(sentBlocks(fake.argsOf('save_docx_file')[0]));
    expect(names).not.toContain('بيانات الرواية');
    expect(names).not.toContain('الأساليب');
    expect(names).toContain('الإيقاع');
    expect(page.result).toBe('exported');

    fake = backend({ get_novel_pacing: () => Promise.reject('database locked') });
    await page.export(7, 'ar', NOW);
    expect(fake.argsOf('save_docx_file')).toEqual([]);
    expect(page.result).toBe('failed');
  });

  it('fails when the tree is missing or lacks the chosen chapter', async () => {
    const page = new ExportPageStore();
    let fake = backend({ get_export_data: fail('novel_not_found') });
    await page.export(7, 'ar', NOW);
    expect(page.result).toBe('failed');
    expect(fake.argsOf('save_txt_file')).toEqual([]);

    fake = backend();
    page.setScope('chapter');
    page.chapterId = 99;
    await page.export(7, 'ar', NOW);
    expect(page.result).toBe('failed');
    expect(fake.argsOf('save_txt_file')).toEqual([]);
  });

  it('shows a dismissed dialog as cancelled, a writer rejection as failed, each for 3 seconds', async () => {
    vi.useFakeTimers();
    backend({ save_txt_file: { success: false, data: 'cancelled', error: null } });
    const page = new ExportPageStore();
    await page.export(7, 'ar', NOW);
    expect(page.result).toBe('cancelled');
    vi.advanceTimersByTime(2999);
    expect(page.result).toBe('cancelled');
    vi.advanceTimersByTime(1);
    expect(page.result).toBe(null);

    backend({ save_txt_file: () => Promise.reject('No space left on device') });
    await page.export(7, 'ar', NOW);
    expect(page.result).toBe('failed');
    expect(page.exporting).toBe(false);
  });
});

describe('the form', () => {
  it('turns EPUB into DOCX once an add-on is ticked, and offers EPUB again when all are cleared', () => {
    const page = new ExportPageStore();
    page.setFormat('epub');
    expect(page.format).toBe('epub');
    page.setGroup('versions', true);
    expect(page.format).toBe('docx');
    page.setFormat('fb2');
    expect(page.format).toBe('docx');
    page.setAll(false);
    page.setFormat('fb2');
    expect(page.format).toBe('fb2');
  });

  it('the conversations tab clears the add-ons and the conversation; leaving chapters clears the chapter', () => {
    const page = new ExportPageStore();
    page.setScope('chapter');
    page.chapterId = 20;
    page.setAll(true);
    page.setScope('chat');
    expect(page.withAddOns).toBe(false);
    expect(page.chapterId).toBe(null);
    expect(page.format).toBe('txt');
    page.conversationId = 4;
    page.setScope('novel');
    page.setScope('chat');
    expect(page.conversationId).toBe(null);
  });

  it('enables the export button by scope', () => {
    const page = new ExportPageStore();
    expect(page.canExport(null)).toBe(false);
    expect(page.canExport(7)).toBe(true);
    page.setScope('chapter');
    expect(page.canExport(7)).toBe(false);
    page.chapterId = 1;
    expect(page.canExport(7)).toBe(true);
    page.setScope('chat');
    expect(page.canExport(7)).toBe(false);
    page.conversationId = 2;
    expect(page.canExport(7)).toBe(true);
  });
});

describe('conversations', () => {
  const conversations = (from: number, count: number) =>
    Array.from({ length: count }, (_, i) => ({
      id: from + i,
      novel_id: 7,
      title: i === 0 ? null : `محادثة ${from + i}`,
      created_at: '2026-01-01 00:00:00',
      last_edited: '2026-01-02 10:00:00',
    }));

  it('queries with the non-empty dates, then loads the next page at the rows held', async () => {
    const fake = fakeBackend({
      get_conversations: (args: Args) => ok(args.offset === 0 ? conversations(1, 50) : conversations(51, 3)),
    });
    const page = new ExportPageStore();
    page.fromDate = '2026-01-01';
    await page.queryConversations(7);
    expect(fake.argsOf('get_conversations')).toEqual([{ novelId: 7, fromDate: '2026-01-01', toDate: null, limit: 50, offset: 0 }]);
    expect(page.moreConversations).toBe(true);
    await page.loadMoreConversations(7);
    expect(fake.argsOf('get_conversations')[1].offset).toBe(50);
    expect(page.conversations).toHaveLength(53);
    expect(page.moreConversations).toBe(false);
    await page.loadMoreConversations(7);
    expect(fake.argsOf('get_conversations')).toHaveLength(2);
  });

  it('exports the exchanges as CNV<novel>_<stamp>, the id standing in for a missing title', async () => {
    const fake = fakeBackend({
      get_conversations: ok(conversations(5, 2)),
      get_conversation_messages: (args: Args) =>
        ok(args.convId === 9 ? [] : [{ id: 1, conversation_id: 5, user: 'سؤال', assistant: 'جواب', created_at: '' }]),
      save_docx_file: ok('/tmp/c.docx'),
    });
    const page = new ExportPageStore();
    page.setScope('chat');
    page.setFormat('docx');
    await page.queryConversations(7);
    page.conversationId = 5;
    await page.export(7, 'ar', NOW);
    const [args] = fake.argsOf('save_docx_file');
    expect(args.filename).toBe(`CNV7_${STAMP}.docx`);
    const blocks = sentBlocks(args);
    expect(blocks[0].v?.startsWith('التاريخ: ')).toBe(true);
    expect(h1s(blocks)).toEqual(['محادثة: 5']);
    expect(blocks.filter((b) => b.t === 'p').map((b) => b.v).slice(-2)).toEqual(['سؤال', 'جواب']);

    page.conversationId = 9;
    await page.export(7, 'ar', NOW);
    expect(page.result).toBe('failed');
    expect(fake.argsOf('save_docx_file')).toHaveLength(1);
  });
});
