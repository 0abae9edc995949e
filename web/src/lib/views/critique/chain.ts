// The critique runs: the chain of notes, condensed notes and final assessment, the data cards,
// cancelling, regenerating one card and saving. Every model step is one assistant request made
// through `deps.step`, which streams its pieces and settles with the whole answer, or null when
// the request failed or was cancelled. The page passes the ticket-queue runner (./steps.ts);
// the tests pass a scripted one.
import type { AiRequest, CritiqueParagraph } from '$lib/api';
import { api } from '$lib/api';
import {
  newBatch,
  type CritiqueBatch,
  type CritiqueLevel,
  type CritiqueRunStore,
  type RegenConfig,
  type StepHandle,
} from '$lib/stores/critiqueRun.svelte';
import { cutToBudget, numbered } from './budget';
import { textIn, type Criterion } from './criteria';

export type StepRunner = (request: AiRequest, onChunk: (piece: string) => void) => StepHandle;

export interface ChainDeps {
  step: StepRunner;
  // The shuffle of the budget rule.
  random?: () => number;
  // The pace of typing a regenerated answer over the old one (8 ms a character).
  pause?: () => Promise<void>;
  // Called when a card's text grew, so the card list can follow its end.
  onGrow?: () => void;
}

export type DataMode = 'struct' | 'roadmap' | 'repr';

export interface RunSettings {
  novelId: number;
  novelName: string;
  lang: string;
  level: CritiqueLevel;
  // Novel and chapter levels.
  criterion: Criterion;
  chapterId: number | null;
  chapterName: string;
  // Data level.
  dataMode: DataMode;
}

const TYPING_MS = 8;
const SAVE_FAILED_MS = 3000;
const defaultPause = () => new Promise<void>((resolve) => setTimeout(resolve, TYPING_MS));

// A condense step's chapter: its title, or "Ch " / "الفصل " and its number.
const chapterNameOf = (lang: string, title: string, number: number | null) =>
  title !== '' ? title : `${textIn(lang, 'crit_chapterFallback')}${number ?? ''}`;

const baseRequest = (config: RegenConfig, action: string): AiRequest => ({
  action,
  novel_id: config.novelId,
  novel_name: config.novelName,
  lang: config.lang,
});

const criterionKeys = (config: RegenConfig) => ({
  criterion_name: config.criterionName,
  criterion_desc: config.criterionDesc,
});

const nonEmpty = (texts: string[]) => texts.filter((text) => text.trim() !== '');

// Runs one step on `card`: pieces grow its text; the card is "done" once the step settles.
async function runStep(run: CritiqueRunStore, alive: () => boolean, card: CritiqueBatch, request: AiRequest, deps: ChainDeps) {
  if (!alive()) return null;
  const handle = deps.step(request, (piece) => {
    if (!alive()) return;
    card.text += piece;
    card.status = 'streaming';
    deps.onGrow?.();
  });
  run.current = handle;
  const text = await handle.done;
  if (run.current === handle) run.current = null;
  if (alive()) card.status = 'done';
  return alive() ? text : null;
}

function clearRun(run: CritiqueRunStore, config: RegenConfig): () => boolean {
  const novelId = run.novelId;
  run.resetResults();
  run.novelId = novelId;
  run.running = true;
  run.showForm = false;
  run.regenConfig = config;
  const generation = run.generation;
  return () => run.generation === generation && !run.cancelled;
}

function configOf(settings: RunSettings): RegenConfig {
  const data = settings.level === 'data';
  return {
    novelId: settings.novelId,
    novelName: settings.novelName,
    lang: settings.lang,
    criterionName: data ? '' : settings.criterion.name,
    criterionDesc: data ? '' : settings.criterion.desc,
    level: settings.level,
    chapterName: settings.level === 'chapter' ? settings.chapterName : '',
    ctype: data ? 'data_critique' : settings.level === 'chapter' ? 'chapter_critique' : 'novel_critique',
    chapterId: settings.level === 'chapter' ? settings.chapterId : null,
  };
}

// The novel and chapter levels, and the data level's "repr" mode: notes on every paragraph,
// condensed per chapter (novel and data levels), then one assessment.
async function runChain(run: CritiqueRunStore, alive: () => boolean, config: RegenConfig, deps: ChainDeps) {
  const lang = config.lang;
  const data = config.level === 'data';
  const condensing = config.level !== 'chapter';
  const reprLabel = textIn(lang, 'crit_dataReprLabel');

  let groups: CritiqueParagraph[];
  try {
    groups = (await api.getCritiqueParagraphs(config.novelId, config.chapterId, lang)).groups ?? [];
  } catch {
    if (alive()) run.errorMsg = textIn(lang, 'unknownError');
    return;
  }
  if (!alive()) return;
  if (groups.length === 0) {
    run.errorMsg = textIn(lang, 'crit_noParagraphs');
    return;
  }
  const chapterCount = new Set(groups.map((group) => group.chapter_id)).size;
  run.batchTotal = groups.length + (condensing ? chapterCount : 0) + 1;

  const notes: { chapterId: number; chapterNumber: number; chapterName: string; text: string }[] = [];
  for (const group of groups) {
    if (!alive()) break;
    const card = run.addBatch(
      newBatch({
        kind: 'note',
        label: group.label,
        content: group.content,
        paraId: group.para_id,
        chapterId: group.chapter_id,
        chapterNumber: group.chapter_number,
        paraInfo: { chapterNumber: group.chapter_number, paraNumber: group.para_number },
        saveLabel: data ? reprLabel : '',
      }),
    );
    const request = data
      ? { ...baseRequest(config, 'data_repr_chunk'), content: group.content }
      : { ...baseRequest(config, 'critique_chunk'), ...criterionKeys(config), content: group.content };
    const text = await runStep(run, alive, card, request, deps);
    if (text === null) break;
    notes.push({ chapterId: group.chapter_id, chapterNumber: group.chapter_number, chapterName: chapterTitle(group, lang), text });
  }

  let readings: string[] = [];
  if (!condensing) {
    readings = nonEmpty(notes.map((note) => note.text));
  } else {
    const chapters = new Map<number, typeof notes>();
    for (const note of notes) chapters.set(note.chapterId, [...(chapters.get(note.chapterId) ?? []), note]);
    for (const chapterNotes of chapters.values()) {
      if (!alive()) break;
      const written = nonEmpty(chapterNotes.map((note) => note.text));
      if (written.length === 0) continue;
      const first = chapterNotes[0];
      const name = chapterNameOf(lang, first.chapterName, first.chapterNumber);
      const card = run.addBatch(
        newBatch({
          kind: 'condense',
          label: `${textIn(lang, 'crit_notesSummary')}: ${name}`,
          subject: name,
          chapterId: first.chapterId,
          chapterNumber: first.chapterNumber,
          chapterName: first.chapterName,
          saveLabel: data ? reprLabel : '',
        }),
      );
      const request = data
        ? { ...baseRequest(config, 'data_repr_condense'), chapter_name: name, notes: numbered(written) }
        : { ...baseRequest(config, 'critique_condense'), ...criterionKeys(config), chapter_name: name, notes: numbered(written) };
      const text = await runStep(run, alive, card, request, deps);
      if (text !== null && text.trim() !== '') readings.push(text);
    }
  }

  if (!alive() || readings.length === 0) return;
  const subject = data ? textIn(lang, 'crit_dataReprFinal') : config.criterionName;
  const card = run.addBatch(
    newBatch({ kind: 'final', label: `${textIn(lang, 'crit_finalPrefix')} ${subject}`, subject, saveLabel: data ? reprLabel : '' }),
  );
  await runStep(run, alive, card, finalRequest(config, readings, deps), deps);
}

// The chapter's own title, read back from the group's label: "Ch3 — Storm: Para 2" in English,
// "الفصل 3 — Storm: فقرة 2" in Arabic, without " — " and the title when the chapter has none.
function chapterTitle(group: CritiqueParagraph, lang: string): string {
  const arabic = lang === 'ar';
  const head = `${arabic ? 'الفصل ' : 'Ch'}${group.chapter_number} — `;
  const tail = `${arabic ? ': فقرة ' : ': Para '}${group.para_number}`;
  const { label } = group;
  if (!label.startsWith(head) || !label.endsWith(tail) || label.length < head.length + tail.length) return '';
  return label.slice(head.length, label.length - tail.length);
}

function finalRequest(config: RegenConfig, readings: string[], deps: ChainDeps): AiRequest {
  const observations = numbered(cutToBudget(readings, undefined, deps.random));
  if (config.level === 'data') return { ...baseRequest(config, 'data_repr_final'), observations };
  return {
    ...baseRequest(config, 'critique_synth_final'),
    ...criterionKeys(config),
    observations,
    level: config.level,
    chapter_name: config.chapterName,
  };
}

const DATA_CARDS = {
  struct: { action: 'data_struct', label: 'crit_dataStructLabel', saveLabel: 'crit_storedStruct' },
  roadmap: { action: 'data_roadmap', label: 'crit_dataRoadmapLabel', saveLabel: 'crit_storedRoadmap' },
} as const;

// Starts a run with the page's settings; resolves when the run has ended.
export async function startRun(run: CritiqueRunStore, settings: RunSettings, deps: ChainDeps): Promise<void> {
  if (run.running) return;
  const config = configOf(settings);
  const alive = clearRun(run, config);
  const generation = run.generation;
  try {
    if (config.level !== 'data' || settings.dataMode === 'repr') {
      await runChain(run, alive, config, deps);
    } else {
      const card = DATA_CARDS[settings.dataMode];
      run.batchTotal = 1;
      const batch = run.addBatch(
        newBatch({
          kind: 'datacard',
          label: textIn(config.lang, card.label),
          action: card.action,
          saveLabel: textIn(config.lang, card.saveLabel),
        }),
      );
      await runStep(run, alive, batch, baseRequest(config, card.action), deps);
    }
  } finally {
    if (run.generation === generation) run.running = false;
  }
}

// Cancels the run: the step in flight fails (its request is cancelled), no further step starts,
// and the card that was being written ends with the cancel line.
export function cancelRun(run: CritiqueRunStore): void {
  if (!run.running) return;
  run.cancelled = true;
  const handle = run.current;
  run.current = null;
  handle?.cancel();
  run.running = false;
  const card = run.batches.find((batch) => batch.status !== 'done') ?? run.batches[run.batches.length - 1];
  if (!card) return;
  card.text += `\n\n${textIn(run.regenConfig?.lang ?? 'ar', 'crit_cancelled')}`;
  card.status = 'done';
}

// The request that writes `card` again, or null when there is nothing to write it from.
function regenRequest(run: CritiqueRunStore, card: CritiqueBatch, config: RegenConfig, deps: ChainDeps): AiRequest | null {
  const data = config.level === 'data';
  switch (card.kind) {
    case 'datacard':
      return baseRequest(config, card.action);
    case 'final': {
      const source = config.level === 'chapter' ? 'note' : 'condense';
      const readings = nonEmpty(run.batches.filter((batch) => batch.kind === source).map((batch) => batch.text));
      return readings.length > 0 ? finalRequest(config, readings, deps) : null;
    }
    case 'condense': {
      const written = nonEmpty(
        run.batches.filter((batch) => batch.kind === 'note' && batch.chapterId === card.chapterId).map((batch) => batch.text),
      );
      if (written.length === 0) return null;
      const name = chapterNameOf(config.lang, card.chapterName, card.chapterNumber);
      return data
        ? { ...baseRequest(config, 'data_repr_condense'), chapter_name: name, notes: numbered(written) }
        : { ...baseRequest(config, 'critique_condense'), ...criterionKeys(config), chapter_name: name, notes: numbered(written) };
    }
    case 'note':
      if (card.content === '') return null;
      return data
        ? { ...baseRequest(config, 'data_repr_chunk'), content: card.content }
        : { ...baseRequest(config, 'critique_chunk'), ...criterionKeys(config), content: card.content };
  }
}

// Writes one finished card again. The new answer is typed over the old text while it streams;
// a failed answer leaves the old text.
export async function regenerateCard(run: CritiqueRunStore, index: number, deps: ChainDeps): Promise<void> {
  const card = run.batches[index];
  const config = run.regenConfig;
  if (!card || !config || run.running || run.regenerating || card.status !== 'done') return;
  const request = regenRequest(run, card, config, deps);
  if (!request) return;
  const pause = deps.pause ?? defaultPause;
  const generation = run.generation;
  const current = () => run.generation === generation;
  run.saved = false;
  const old = card.text;
  card.regenning = true;
  card.regenAnimText = old;
  card.regenCursorPos = 0;

  // Written by the step's callbacks while the loop below types.
  const answer = { text: '', settled: 'no' as 'no' | 'done' | 'failed' };
  const handle = deps.step(request, (piece) => {
    answer.text += piece;
  });
  void handle.done.then((text) => {
    if (text === null) {
      answer.settled = 'failed';
    } else {
      answer.text = text;
      answer.settled = 'done';
    }
  });

  let typed = 0;
  let shown = old;
  while (current()) {
    if (answer.settled === 'failed') break;
    const fresh = Array.from(answer.text);
    if (typed < fresh.length) {
      typed += 1;
      shown = fresh.slice(0, typed).join('') + Array.from(old).slice(typed).join('');
      card.regenAnimText = shown;
      card.regenCursorPos = typed;
    } else if (answer.settled === 'done') {
      // Fully typed: the old text's remaining characters go one by one from the end.
      const chars = Array.from(shown);
      if (chars.length <= typed) break;
      shown = chars.slice(0, -1).join('');
      card.regenAnimText = shown;
    }
    await pause();
  }
  if (!current()) return;
  if (answer.settled === 'done') card.text = answer.text;
  card.status = 'done';
  card.regenning = false;
  card.regenAnimText = '';
  card.regenCursorPos = 0;
  deps.onGrow?.();
}

// The place a card is stored at.
function placeOf(card: CritiqueBatch, config: RegenConfig): { chapterId: number | null; paraId: number | null } {
  switch (card.kind) {
    case 'final':
      return { chapterId: config.level === 'chapter' ? config.chapterId : null, paraId: null };
    case 'condense':
      return { chapterId: card.chapterId, paraId: null };
    case 'note':
      return {
        chapterId: config.level === 'novel' ? card.chapterId : config.level === 'chapter' ? config.chapterId : null,
        paraId: card.paraId,
      };
    case 'datacard':
      return { chapterId: null, paraId: null };
  }
}

function showSaveFailed(run: CritiqueRunStore): void {
  run.saveFailed = true;
  setTimeout(() => (run.saveFailed = false), SAVE_FAILED_MS);
}

// Stores every card with text as a critique. Saving again after a save stores the new cards
// first and deletes what the earlier save created only once every card was stored; a save that
// stored only part of them takes its own critiques back, so a run is never stored twice and a
// failed save loses nothing.
export async function saveRun(run: CritiqueRunStore): Promise<void> {
  const config = run.regenConfig;
  if (!config || run.saving || run.saved || run.regenerating || run.batches.length === 0) return;
  run.saving = true;
  run.saveFailed = false;
  const created: number[] = [];
  let failed = 0;
  for (const card of run.batches) {
    if (card.text.trim() === '') continue;
    const place = placeOf(card, config);
    const label = config.level === 'data' ? card.saveLabel : config.criterionName;
    try {
      const response = await api.createCritique(config.novelId, place.chapterId, place.paraId, config.ctype, card.text, label);
      if (response.success && response.data) created.push(response.data.id);
      else failed += 1;
    } catch {
      failed += 1;
    }
  }
  const earlier = run.savedIds;
  if (earlier.length > 0 && failed > 0) {
    for (const id of created) await api.deleteCritique(id).catch(() => null);
    run.saving = false;
    showSaveFailed(run);
    return;
  }
  for (const id of earlier) await api.deleteCritique(id).catch(() => null);
  run.savedIds = created;
  run.saving = false;
  if (created.length > 0) run.saved = true;
  else showSaveFailed(run);
}
