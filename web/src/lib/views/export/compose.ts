// Composing the whole export document from what the page has read, and naming its file.
import type {
  ChapterAnalysis,
  ChapterPacing,
  ChapterParagraphsLanguage,
  ChapterStyle,
  ExportBlock,
  ExportFormat,
  ExportNovel,
  KnowledgeEntry,
} from '$lib/api';
import {
  type AnalysisScope,
  branchingSection,
  chapterCritiqueSection,
  chapterText,
  CritiqueNumbering,
  dateLine,
  knowledgeSection,
  languageSection,
  novelCritiqueSection,
  novelText,
  pacingSection,
  paragraphNotesSection,
  repetitionSection,
  styleSection,
  type VersionGroup,
  versionsSection,
} from './sections';

export const ADD_ONS = [
  'critiqueNotes',
  'critiqueContent',
  'novelData',
  'versions',
  'style',
  'pacing',
  'diversity',
  'concentration',
  'deviation',
  'repetition',
  'branching',
] as const;
export type AddOn = (typeof ADD_ONS)[number];
export type AddOns = Record<AddOn, boolean>;

export const noAddOns = (): AddOns => Object.fromEntries(ADD_ONS.map((name) => [name, false])) as AddOns;
export const hasAddOns = (addOns: AddOns): boolean => ADD_ONS.some((name) => addOns[name]);

export const needsLanguageRows = (a: AddOns) => a.diversity || a.concentration || a.deviation;
export const needsRepetition = (a: AddOns) => a.repetition || a.branching;

export type Format = ExportFormat;

// What the document is made of. A null read is an add-on that was not asked for or whose
// answer was unsuccessful: its section is left out.
export interface DocumentInputs {
  tree: ExportNovel;
  chapterId: number | null; // null: the whole novel
  addOns: AddOns;
  versions: VersionGroup[] | null;
  knowledge: Pick<KnowledgeEntry, 'section' | 'title' | 'content'>[] | null;
  style: ChapterStyle[] | null;
  pacing: ChapterPacing[] | null;
  language: ChapterParagraphsLanguage[] | null;
  analysis: Partial<ChapterAnalysis> | null;
  now: Date;
}

export class MissingChapter extends Error {}

// The novel or chapter document. Throws MissingChapter when the chosen chapter is not in the tree.
export function composeDocument(inputs: DocumentInputs): ExportBlock[] {
  const { tree, addOns } = inputs;
  const withAddOns = hasAddOns(addOns);
  const numbering = new CritiqueNumbering(tree);
  const blocks = dateLine(inputs.now);

  if (inputs.chapterId === null) {
    blocks.push(...novelText(tree, withAddOns));
    if (addOns.critiqueNotes) blocks.push(...paragraphNotesSection(tree.chapters, numbering, true));
    if (addOns.critiqueContent) {
      for (const chapter of numbering.chaptersById(tree.chapters)) blocks.push(...chapterCritiqueSection(chapter, numbering));
      blocks.push(...novelCritiqueSection(tree, numbering));
    }
  } else {
    const chapter = tree.chapters.find((c) => c.id === inputs.chapterId);
    if (!chapter) throw new MissingChapter(`chapter ${inputs.chapterId} is not in the export tree`);
    blocks.push(...chapterText(chapter, withAddOns));
    if (addOns.critiqueNotes) blocks.push(...paragraphNotesSection([chapter], numbering, false));
    if (addOns.critiqueContent) blocks.push(...chapterCritiqueSection(chapter, numbering));
  }

  if (addOns.versions && inputs.versions && inputs.versions.length > 0) blocks.push(...versionsSection(inputs.versions));
  if (addOns.novelData && inputs.knowledge && inputs.knowledge.length > 0) blocks.push(...knowledgeSection(inputs.knowledge));

  const scope: AnalysisScope = inputs.chapterId === null ? { kind: 'novel' } : { kind: 'chapter', chapterId: inputs.chapterId };
  if (addOns.style && inputs.style) blocks.push(...styleSection(inputs.style, scope));
  if (addOns.pacing && inputs.pacing) blocks.push(...pacingSection(inputs.pacing, scope));
  for (const measure of ['diversity', 'concentration', 'deviation'] as const) {
    if (addOns[measure] && inputs.language) blocks.push(...languageSection(measure, inputs.language, scope));
  }
  if (addOns.repetition && inputs.analysis?.repetition) blocks.push(...repetitionSection(inputs.analysis.repetition));
  if (addOns.branching && inputs.analysis?.branching) blocks.push(...branchingSection(inputs.analysis.branching));
  return blocks;
}

const two = (n: number) => String(n).padStart(2, '0');

// The local date and time as YYYYMMDDHHMMSS.
export function timeStamp(now: Date): string {
  return (
    String(now.getFullYear()).padStart(4, '0') +
    two(now.getMonth() + 1) +
    two(now.getDate()) +
    two(now.getHours()) +
    two(now.getMinutes()) +
    two(now.getSeconds())
  );
}

export function documentFileName(options: {
  novelId: number;
  chapterNumber: number | null; // the chapter scope's number (or id when the tree lacks it)
  withAddOns: boolean;
  format: Format;
  now: Date;
}): string {
  const chapter = options.chapterNumber === null ? '' : `_CH${options.chapterNumber}`;
  const addOns = options.withAddOns ? '_AD' : '';
  return `N${options.novelId}${chapter}${addOns}_${timeStamp(options.now)}.${options.format}`;
}

export function conversationFileName(novelId: number, format: Format, now: Date): string {
  return `CNV${novelId}_${timeStamp(now)}.${format}`;
}
