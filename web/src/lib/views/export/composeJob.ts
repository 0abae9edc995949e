// The export's large part: the export tree read from its JSON text, the document composed and the
// writer's arguments written as JSON text. It runs in a worker (composeWorker.ts), so that no
// frame of the page reads, composes or writes a whole novel; where no worker can start, here.
// The large texts cross in pieces, each its own message, so that no task of the page copies a
// whole novel either.
import type { ExportNovel } from '$lib/api/export';
import { type CommandResponse, dataOf } from '$lib/api/response';
import { composeDocument, type DocumentInputs, documentFileName, type Format, hasAddOns } from './compose';
import { flattenToText } from './sections';

export interface ComposeJob extends Omit<DocumentInputs, 'tree' | 'now'> {
  novelId: number;
  format: Format;
  lang: string;
  // The moment that dates the document and names its file, in milliseconds.
  now: number;
}

// To the worker: the pieces of the export tree's answer (JSON text), then the job. From it: the
// pieces of the writer's arguments (JSON text), then whether it succeeded.
export type ToComposer = { piece: string } | { job: ComposeJob };
export type FromComposer = { piece: string } | { ok: true } | { ok: false; error: string };

export const PIECE_CHARS = 512 * 1024;

// The text in pieces of at most `size` characters, never cut between the halves of a pair.
export function textPieces(text: string, size = PIECE_CHARS): string[] {
  const pieces: string[] = [];
  for (let start = 0; start < text.length; ) {
    let end = Math.min(text.length, start + size);
    if (end < text.length && (text.charCodeAt(end) & 0xfc00) === 0xdc00) end -= 1;
    pieces.push(text.slice(start, end));
    start = end;
  }
  return pieces;
}

// The writer's arguments as JSON text: the flattened text (TXT) or the blocks as JSON text, the
// file name and, but for TXT, the language. Throws when the tree's answer failed or lacks the
// chosen chapter.
export function composeArguments(job: ComposeJob, treeText: string): string {
  const tree = dataOf(JSON.parse(treeText) as CommandResponse<ExportNovel>);
  if (!tree) throw new Error(`no export tree for novel ${job.novelId}`);
  const now = new Date(job.now);
  const blocks = composeDocument({ ...job, tree, now });
  const chapterNumber = job.chapterId === null ? null : (tree.chapters.find((c) => c.id === job.chapterId)?.number ?? job.chapterId);
  const filename = documentFileName({ novelId: job.novelId, chapterNumber, withAddOns: hasAddOns(job.addOns), format: job.format, now });
  if (job.format === 'txt') return JSON.stringify({ content: flattenToText(blocks), filename });
  return JSON.stringify({ content: JSON.stringify(blocks), filename, lang: job.lang });
}

// The job's answer as the messages the worker sends.
export function composeMessages(job: ComposeJob, treeText: string): FromComposer[] {
  try {
    return [...textPieces(composeArguments(job, treeText)).map((piece) => ({ piece })), { ok: true }];
  } catch (error) {
    return [{ ok: false, error: error instanceof Error ? error.message : String(error) }];
  }
}
