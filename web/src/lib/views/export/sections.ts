// The builders of the export document: each turns one kind of data into a run of blocks. The
// document's own words (headings, labels, band names) are Arabic whatever the interface language.
import type {
  Branching,
  ChapterAnalysis,
  ChapterPacing,
  ChapterParagraphsLanguage,
  ChapterStyle,
  ExportBlock,
  ExportChapter,
  ExportCritique,
  ExportNovel,
  ExportParaCritique,
  KnowledgeEntry,
  Message,
  ParagraphLanguage,
  ParagraphVersionGroup,
} from '$lib/api';
import { countText, type PluralCategory } from '$lib/i18n/count';

// What the sections read of a version group, a knowledge entry and an exchange.
export type VersionGroup = Pick<ParagraphVersionGroup, 'para_number' | 'chapter_number' | 'chapter_title'> & {
  versions: { old_text: string; created_at: string }[];
};
type Knowledge = Pick<KnowledgeEntry, 'section' | 'title' | 'content'>;
type Exchange = Pick<Message, 'user' | 'assistant'>;

const h1 = (v: string): ExportBlock => ({ t: 'h1', v });
const h2 = (v: string): ExportBlock => ({ t: 'h2', v });
const h3 = (v: string): ExportBlock => ({ t: 'h3', v });
const p = (v: string): ExportBlock => ({ t: 'p', v });
const blank = (): ExportBlock => ({ t: 'blank' });
const table = (headers: string[], rows: string[][]): ExportBlock => ({ t: 'table', headers, rows });

// Half away from zero, as every figure of the application.
export const roundHalfAway = (value: number): number => Math.sign(value) * Math.round(Math.abs(value));

const EM_DASH = '—';

export function dateLine(now: Date): ExportBlock[] {
  const date = new Intl.DateTimeFormat('ar', { dateStyle: 'full' }).format(now);
  return [p(`التاريخ: ${date}`), blank()];
}

function chapterHeading(chapter: ExportChapter): string {
  return `الفصل ${chapter.number}: ${chapter.title}`;
}

// One chapter's heading and paragraphs; with add-ons each paragraph has its numbered heading.
export function chapterText(chapter: ExportChapter, withAddOns: boolean): ExportBlock[] {
  const blocks = [h2(chapterHeading(chapter)), blank()];
  for (const paragraph of chapter.paragraphs) {
    if (withAddOns) blocks.push(h3(`الفقرة ${paragraph.number}`));
    blocks.push(p(paragraph.text), blank());
  }
  return blocks;
}

// The novel's title and every chapter that has paragraphs, in the tree's order.
export function novelText(novel: ExportNovel, withAddOns: boolean): ExportBlock[] {
  const blocks = [h1(`رواية: ${novel.novel_title}`), blank()];
  for (const chapter of novel.chapters) {
    if (chapter.paragraphs.length > 0) blocks.push(...chapterText(chapter, withAddOns));
  }
  return blocks;
}

// `lastEdited` is the backend's UTC text; it is written as a local date.
export function conversationSection(title: string, lastEditedMs: number | null, exchanges: Exchange[]): ExportBlock[] {
  const blocks: ExportBlock[] = [h1(`محادثة: ${title !== '' ? title : EM_DASH}`)];
  if (lastEditedMs !== null) {
    blocks.push(p(new Intl.DateTimeFormat('ar', { dateStyle: 'long' }).format(new Date(lastEditedMs))));
  }
  blocks.push(blank());
  for (const exchange of exchanges) {
    blocks.push(h3('مستخدم'), p(exchange.user), h3('مساعد'), p(exchange.assistant), blank());
  }
  return blocks;
}

export function knowledgeSection(entries: Knowledge[]): ExportBlock[] {
  const blocks = [h1('بيانات الرواية'), blank()];
  for (const entry of entries) {
    blocks.push(p(`[${entry.section !== '' ? entry.section : 'عام'}] ${entry.title}: ${entry.content}`));
  }
  blocks.push(blank());
  return blocks;
}

const RULE = '='.repeat(17);
const CELL_SEPARATOR = '  |  ';

// The plain text the text writer saves.
export function flattenToText(blocks: ExportBlock[]): string {
  const lines: string[] = [];
  for (const block of blocks) {
    switch (block.t) {
      case 'h1':
        lines.push(`${RULE} ${block.v ?? ''} ${RULE}`);
        break;
      case 'h2':
      case 'h3':
      case 'p':
        lines.push(block.v ?? '');
        break;
      case 'blank':
        lines.push('');
        break;
      case 'table':
        lines.push((block.headers ?? []).join(CELL_SEPARATOR));
        for (const row of block.rows ?? []) lines.push(row.join(CELL_SEPARATOR));
        lines.push('');
        break;
    }
  }
  return lines.join('\n');
}

// Markdown's emphasis and code marks keep only their inner text.
export function stripInlineMarks(text: string): string {
  return text
    .replace(/\*\*([\s\S]+?)\*\*/g, '$1')
    .replace(/\*([\s\S]+?)\*/g, '$1')
    .replace(/__([\s\S]+?)__/g, '$1')
    .replace(/_([\s\S]+?)_/g, '$1')
    .replace(/`([^`\n]+?)`/g, '$1');
}

function critiqueLine(line: string): ExportBlock {
  if (line === '' || line === '---') return blank();
  if (line.startsWith('#### ')) return h3(stripInlineMarks(line.slice(5)));
  if (line.startsWith('### ')) return h3(stripInlineMarks(line.slice(4)));
  if (line.startsWith('## ')) return h2(stripInlineMarks(line.slice(3)));
  if (line.startsWith('# ')) return h2(stripInlineMarks(line.slice(2)));
  if (line.startsWith('- ') || line.startsWith('* ')) return p(`• ${stripInlineMarks(line.slice(2))}`);
  return p(stripInlineMarks(line));
}

// A critique's Markdown as blocks: headings, bullets and paragraphs; no two blanks in a row.
export function critiqueBlocks(text: string): ExportBlock[] {
  const blocks: ExportBlock[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const block = critiqueLine(raw.trim());
    if (block.t === 'blank' && blocks.at(-1)?.t === 'blank') continue;
    blocks.push(block);
  }
  return blocks;
}

// Positions used by the critique sections: chapters by creation order (id), paragraphs by
// creation order within their chapter, both from 1.
export class CritiqueNumbering {
  private chapterPositions = new Map<number, number>();
  private paragraphPositions = new Map<number, number>();
  private paragraphChapters = new Map<number, number>();
  private chapters = new Map<number, ExportChapter>();

  constructor(novel: ExportNovel) {
    const byId = [...novel.chapters].sort((a, b) => a.id - b.id);
    byId.forEach((chapter, index) => {
      this.chapterPositions.set(chapter.id, index + 1);
      this.chapters.set(chapter.id, chapter);
      [...chapter.paragraphs]
        .sort((a, b) => a.id - b.id)
        .forEach((paragraph, position) => {
          this.paragraphPositions.set(paragraph.id, position + 1);
          this.paragraphChapters.set(paragraph.id, chapter.id);
        });
    });
  }

  chaptersById(chapters: ExportChapter[]): ExportChapter[] {
    return [...chapters].sort((a, b) => a.id - b.id);
  }

  chapterPosition(chapterId: number | null): number {
    return chapterId === null ? 0 : (this.chapterPositions.get(chapterId) ?? 0);
  }

  paragraphPosition(paraId: number | null): number {
    return paraId === null ? 0 : (this.paragraphPositions.get(paraId) ?? 0);
  }

  // The critique's chapter, or that of its paragraph.
  chapterOf(critique: ExportCritique): number | null {
    if (critique.chapter_id !== null) return critique.chapter_id;
    return critique.para_id === null ? null : (this.paragraphChapters.get(critique.para_id) ?? null);
  }

  chapterLabel(chapterId: number | null): string {
    const title = chapterId === null ? '' : (this.chapters.get(chapterId)?.title ?? '');
    return `الفصل ${this.chapterPosition(chapterId)} - ${title}`;
  }
}

const hasText = (critique: { text: string }) => critique.text.trim() !== '';

// Groups by trimmed label, the groups in the order of their first member.
function groupByLabel<T extends { label: string }>(critiques: T[]): [string, T[]][] {
  const groups = new Map<string, T[]>();
  for (const critique of critiques) {
    const label = critique.label.trim();
    const group = groups.get(label);
    if (group) group.push(critique);
    else groups.set(label, [critique]);
  }
  return [...groups];
}

// A stable sort by a numeric key.
function sortedBy<T>(items: T[], key: (item: T) => number): T[] {
  return items
    .map((item, index) => ({ item, index, key: key(item) }))
    .sort((a, b) => a.key - b.key || a.index - b.index)
    .map((entry) => entry.item);
}

const criterionHeading = (index: number, label: string) => h2(`${index + 1}. المعيار: ${label}`);

// The paragraph notes of the given chapters; chapter headings only in the novel scope.
export function paragraphNotesSection(
  chapters: ExportChapter[],
  numbering: CritiqueNumbering,
  novelScope: boolean,
): ExportBlock[] {
  const blocks: ExportBlock[] = [];
  for (const chapter of numbering.chaptersById(chapters)) {
    const notes = chapter.para_critiques.filter(hasText);
    if (notes.length === 0) continue;
    if (blocks.length === 0) blocks.push(h1('ملاحظات نقدية على الفقرات'), blank());
    if (novelScope) blocks.push(h2(numbering.chapterLabel(chapter.id)));
    const position = (note: ExportParaCritique) => numbering.paragraphPosition(note.para_id) || note.para_number;
    for (const note of sortedBy(notes, position)) {
      blocks.push(h3(`فقرة ${position(note)}`), ...critiqueBlocks(note.text), blank());
    }
  }
  return blocks;
}

export function chapterCritiqueSection(chapter: ExportChapter, numbering: CritiqueNumbering): ExportBlock[] {
  const critiques = chapter.critiques.filter(hasText);
  if (critiques.length === 0) return [];
  const blocks = [h1(`نقد الفصل ${numbering.chapterPosition(chapter.id)}: ${chapter.title}`), blank()];
  const onParagraph = critiques.filter((critique) => critique.para_id !== null);
  if (onParagraph.length > 0) {
    blocks.push(h1('الملاحظات النقدية'), blank());
    groupByLabel(onParagraph).forEach(([label, group], index) => {
      blocks.push(criterionHeading(index, label));
      for (const critique of sortedBy(group, (c) => numbering.paragraphPosition(c.para_id))) {
        blocks.push(h3(`فقرة ${numbering.paragraphPosition(critique.para_id)}`), ...critiqueBlocks(critique.text), blank());
      }
    });
  }
  const final = critiques.filter((critique) => critique.para_id === null);
  if (final.length > 0) blocks.push(...finalAssessment(final));
  return blocks;
}

function finalAssessment(critiques: ExportCritique[]): ExportBlock[] {
  const blocks = [h1('التقييم النهائي'), blank()];
  groupByLabel(critiques).forEach(([label, group], index) => {
    blocks.push(criterionHeading(index, label));
    for (const critique of group) blocks.push(...critiqueBlocks(critique.text), blank());
  });
  return blocks;
}

export function novelCritiqueSection(novel: ExportNovel, numbering: CritiqueNumbering): ExportBlock[] {
  const critiques = novel.novel_critiques.filter(hasText);
  if (critiques.length === 0) return [];
  const blocks = [h1('نقد الرواية'), blank()];

  const onParagraph = critiques.filter((critique) => critique.para_id !== null);
  if (onParagraph.length > 0) {
    blocks.push(h1('الملاحظات النقدية'), blank());
    groupByLabel(onParagraph).forEach(([label, group], index) => {
      blocks.push(criterionHeading(index, label));
      const byChapter = new Map<number | null, ExportCritique[]>();
      for (const critique of group) {
        const chapterId = numbering.chapterOf(critique);
        byChapter.set(chapterId, [...(byChapter.get(chapterId) ?? []), critique]);
      }
      for (const chapterId of sortedBy([...byChapter.keys()], (id) => numbering.chapterPosition(id))) {
        blocks.push(h3(numbering.chapterLabel(chapterId)));
        for (const critique of sortedBy(byChapter.get(chapterId) ?? [], (c) => numbering.paragraphPosition(c.para_id))) {
          blocks.push(h3(`فقرة ${numbering.paragraphPosition(critique.para_id)}`), ...critiqueBlocks(critique.text), blank());
        }
      }
    });
  }

  const onChapter = critiques.filter((critique) => critique.para_id === null && critique.chapter_id !== null);
  if (onChapter.length > 0) {
    blocks.push(h1('الملاحظات الشاملة للفصول'), blank());
    groupByLabel(onChapter).forEach(([label, group], index) => {
      blocks.push(criterionHeading(index, label));
      for (const critique of sortedBy(group, (c) => numbering.chapterPosition(c.chapter_id))) {
        blocks.push(h3(numbering.chapterLabel(critique.chapter_id)), ...critiqueBlocks(critique.text), blank());
      }
    });
  }

  const onNovel = critiques.filter((critique) => critique.para_id === null && critique.chapter_id === null);
  if (onNovel.length > 0) blocks.push(...finalAssessment(onNovel));
  return blocks;
}

// A paragraph's earlier versions, counted: the noun agrees with the number.
const VERSIONS: Record<PluralCategory, string> = {
  zero: '{n} نسخة سابقة',
  one: 'نسخة سابقة واحدة',
  two: 'نسختان سابقتان',
  few: '{n} نسخ سابقة',
  many: '{n} نسخة سابقة',
  other: '{n} نسخة سابقة',
};

export function versionsSection(groups: VersionGroup[]): ExportBlock[] {
  const blocks = [h1('سجل النسخ السابقة'), blank()];
  const withChapters = groups.length > 0 && groups[0].chapter_number !== undefined && groups[0].chapter_number !== null;
  let chapterShown: number | null | undefined;
  groups.forEach((group, index) => {
    if (withChapters && (index === 0 || group.chapter_number !== chapterShown)) {
      chapterShown = group.chapter_number;
      const title = group.chapter_title ?? '';
      blocks.push(h2(`الفصل ${group.chapter_number ?? ''}${title !== '' ? `: ${title}` : ''}`));
    }
    const heading = `فقرة ${group.para_number} — ${countText('ar', (category) => VERSIONS[category], group.versions.length)}:`;
    blocks.push(withChapters ? h3(heading) : h2(heading));
    group.versions.forEach((version, number) => {
      const time = version.created_at ? `  ${version.created_at.slice(0, 16).replace('T', ' ')}` : '';
      blocks.push(h3(`نسخة ${number + 1}${time}`), p(version.old_text), blank());
    });
  });
  return blocks;
}

// ---- Analyses ----

interface Band {
  upTo: number;
  label: string;
}
const band = (bands: Band[], last: string, value: number): string => bands.find((b) => value <= b.upTo)?.label ?? last;

export const bandLabels = {
  pacing: (value: number) =>
    band([{ upTo: 4, label: 'خاطف' }, { upTo: 8, label: 'سريع' }, { upTo: 12, label: 'متوسط' }, { upTo: 18, label: 'بطيء' }], 'ثقيل', value),
  diversity: (mattr: number) =>
    band([{ upTo: 0.4, label: 'ضعيف' }, { upTo: 0.6, label: 'محدود' }, { upTo: 0.8, label: 'متوسط' }, { upTo: 0.9, label: 'ثري' }], 'ثري جداً', mattr),
  concentration: (ratio: number) =>
    band([{ upTo: 0.25, label: 'منتشر جداً' }, { upTo: 0.5, label: 'منتشر' }, { upTo: 0.8, label: 'متوسط' }, { upTo: 0.9, label: 'بؤري' }], 'بؤري جداً', ratio),
  deviation: (zipf: number) =>
    band([{ upTo: 10, label: 'طبيعي جداً' }, { upTo: 30, label: 'طبيعي' }, { upTo: 50, label: 'ملحوظ' }, { upTo: 70, label: 'ضعيف' }], 'ضعيف جداً', zipf),
};
const SHORT = 'قصيرة';

// The largest TF-IDF score among the chapter's paragraphs that are long enough, at least 0.001.
export function concentrationPeak(paragraphs: ParagraphLanguage[]): number {
  return paragraphs.reduce((peak, para) => (para.tfidf_short ? peak : Math.max(peak, para.tfidf_score)), 0.001);
}

const mean = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / values.length;
const percentOrDash = (values: number[]) => (values.length === 0 ? EM_DASH : `${roundHalfAway(mean(values))}%`);

// Chapter averages as the trace page shows them: short paragraphs left out, "—" when none remain.
export const chapterAverages = {
  diversity: (paras: ParagraphLanguage[]) => percentOrDash(paras.filter((x) => !x.too_short).map((x) => x.mattr * 100)),
  concentration: (paras: ParagraphLanguage[]) => {
    const peak = concentrationPeak(paras);
    return percentOrDash(paras.filter((x) => !x.tfidf_short).map((x) => (x.tfidf_score / peak) * 100));
  },
  deviation: (paras: ParagraphLanguage[]) => percentOrDash(paras.filter((x) => !x.too_short).map((x) => x.zipf_score)),
};

const text = (value: number | string) => String(value);
const titled = (row: { chapter_number: number; title: string }) => `الفصل ${row.chapter_number}: ${row.title}`;
const AVERAGES = 'معدلات الفصول';

// Novel scope: every chapter, with a table of chapter averages; chapter scope: one chapter's row
// and no averages.
export type AnalysisScope = { kind: 'novel' } | { kind: 'chapter'; chapterId: number };
const inScope = <T extends { chapter_id: number }>(rows: T[], scope: AnalysisScope) =>
  scope.kind === 'novel' ? rows : rows.filter((row) => row.chapter_id === scope.chapterId);

export function styleSection(rows: ChapterStyle[], scope: AnalysisScope): ExportBlock[] {
  const blocks = [h1('الأساليب'), blank()];
  const paragraphTable = (row: ChapterStyle) =>
    table(
      ['فقرة', 'المتكلم %', 'الغائب %', 'المخاطَب %'],
      row.paragraphs.map((x) => [text(x.para_number), text(x.mutakallim), text(x.ghaib), text(x.mukhatab)]),
    );
  if (scope.kind === 'novel') {
    blocks.push(
      h2(AVERAGES),
      table(
        ['الفصل', 'العنوان', 'المتكلم %', 'الغائب %', 'المخاطَب %'],
        rows.map((r) => [text(r.chapter_number), r.title, text(r.mutakallim), text(r.ghaib), text(r.mukhatab)]),
      ),
      blank(),
    );
    for (const row of rows) {
      if (row.paragraphs.length > 0) blocks.push(h2(titled(row)), paragraphTable(row), blank());
    }
    return blocks;
  }
  for (const row of inScope(rows, scope)) {
    if (row.paragraphs.length === 0) continue;
    blocks.push(
      h2(titled(row)),
      paragraphTable(row),
      blank(),
      p(`المعدل العام: ${row.mutakallim}% متكلم / ${row.ghaib}% غائب / ${row.mukhatab}% مخاطَب`),
      blank(),
    );
  }
  return blocks;
}

export function pacingSection(rows: ChapterPacing[], scope: AnalysisScope): ExportBlock[] {
  const blocks = [h1('الإيقاع'), blank()];
  if (scope.kind === 'novel') {
    blocks.push(
      h2(AVERAGES),
      table(['الفصل', 'العنوان', 'متوسط (كلمة)'], rows.map((r) => [text(r.chapter_number), r.title, text(r.avg)])),
      blank(),
    );
  }
  for (const row of inScope(rows, scope)) {
    if (row.paragraphs.length === 0) continue;
    blocks.push(
      h2(`${titled(row)}  ←  متوسط ${row.avg} كلمة`),
      table(
        ['فقرة', 'متوسط الجملة (كلمة)', 'التصنيف'],
        row.paragraphs.map((x) => [text(x.para_number), text(x.avg_sentence_len), bandLabels.pacing(x.avg_sentence_len)]),
      ),
      blank(),
    );
  }
  return blocks;
}

type LanguageMeasure = 'diversity' | 'concentration' | 'deviation';

const LANGUAGE_HEADINGS: Record<LanguageMeasure, string> = {
  diversity: 'التنوع',
  concentration: 'التمركز',
  deviation: 'الانحراف',
};

function languageTable(measure: LanguageMeasure, paras: ParagraphLanguage[]): ExportBlock {
  switch (measure) {
    case 'diversity':
      return table(
        ['فقرة', 'MATTR', 'التصنيف'],
        paras.map((x) =>
          x.too_short
            ? [text(x.para_number), EM_DASH, SHORT]
            : [text(x.para_number), `${roundHalfAway(x.mattr * 100)}%`, bandLabels.diversity(x.mattr)],
        ),
      );
    case 'concentration': {
      const peak = concentrationPeak(paras);
      return table(
        ['فقرة', 'التمركز', 'الكلمة المحورية', 'التصنيف'],
        paras.map((x) => {
          const word = x.tfidf_word !== '' ? x.tfidf_word : EM_DASH;
          if (x.tfidf_short) return [text(x.para_number), EM_DASH, word, SHORT];
          const ratio = x.tfidf_score / peak;
          return [text(x.para_number), `${roundHalfAway(ratio * 100)}%`, word, bandLabels.concentration(ratio)];
        }),
      );
    }
    case 'deviation':
      return table(
        ['فقرة', 'الانحراف', 'التصنيف'],
        paras.map((x) =>
          x.too_short
            ? [text(x.para_number), EM_DASH, SHORT]
            : [text(x.para_number), `${roundHalfAway(x.zipf_score)}%`, bandLabels.deviation(x.zipf_score)],
        ),
      );
  }
}

// Diversity, concentration or deviation, all from the paragraph-language rows.
export function languageSection(measure: LanguageMeasure, rows: ChapterParagraphsLanguage[], scope: AnalysisScope): ExportBlock[] {
  const blocks = [h1(LANGUAGE_HEADINGS[measure]), blank()];
  const average = chapterAverages[measure];
  if (scope.kind === 'novel') {
    blocks.push(
      h2(AVERAGES),
      table(['الفصل', 'العنوان', 'المعدل'], rows.map((r) => [text(r.chapter_number), r.title, average(r.paragraphs)])),
      blank(),
    );
  }
  for (const row of inScope(rows, scope)) {
    if (row.paragraphs.length === 0) continue;
    blocks.push(h2(`${titled(row)}  ←  معدل ${average(row.paragraphs)}`), languageTable(measure, row.paragraphs), blank());
  }
  return blocks;
}

const REPETITION_KINDS = [
  { key: '3', heading: 'ثلاثيات', column: 'العبارة' },
  { key: '2', heading: 'ثنائيات', column: 'العبارة' },
  { key: '1', heading: 'مفردات', column: 'الكلمة' },
] as const;

export function repetitionSection(repetition: ChapterAnalysis['repetition']): ExportBlock[] {
  const blocks = [h1('التكرار'), blank()];
  for (const kind of REPETITION_KINDS) {
    const items = (repetition[kind.key] ?? []).slice(0, 15);
    if (items.length === 0) continue;
    blocks.push(h2(kind.heading), table([kind.column, 'التكرارات'], items.map((x) => [x.phrase, text(x.count)])), blank());
  }
  return blocks;
}

export function branchingSection(items: Branching[]): ExportBlock[] {
  const rows: string[][] = [];
  for (const item of items.slice(0, 20)) {
    if (item.followers.length === 0) {
      rows.push([item.word, text(item.total), EM_DASH, EM_DASH, EM_DASH]);
      continue;
    }
    item.followers.forEach((follower, index) => {
      const lead = index === 0 ? [item.word, text(item.total)] : ['', ''];
      rows.push([...lead, follower.word, text(follower.count), `${follower.pct}%`]);
    });
  }
  return [h1('التشجر'), blank(), table(['الكلمة', 'المجموع', 'التابع', 'التكرار', 'النسبة %'], rows), blank()];
}
