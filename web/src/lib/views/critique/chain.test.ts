import { beforeEach, describe, expect, it } from 'vitest';
import { fakeBackend, ok, fail, type Script } from '../../../test/fakeBackend';
import type { AiRequest, CritiqueParagraph } from '$lib/api';
import { CritiqueRunStore } from '$lib/stores/critiqueRun.svelte';
import { BUDGET_ROOM, cutToBudget, estimateTokens, numbered } from './budget';
import { cancelRun, regenerateCard, saveRun, startRun, type ChainDeps, type RunSettings } from './chain';
import { criterionComplete } from './criteria';

// A scripted assistant: each request is answered by `answer` (a text, null for a failed step,
// or 'hold' for a step that stays open until the test settles or cancels it).
interface Step {
  request: AiRequest;
  cancelled: boolean;
  settle(text: string | null): void;
  chunk(piece: string): void;
}

function assistant(answer: (request: AiRequest, index: number) => string | null | 'hold' = (r) => `answer to ${r.action}`) {
  const steps: Step[] = [];
  const deps: ChainDeps = {
    step: (request, onChunk) => {
      let settle!: (text: string | null) => void;
      const done = new Promise<string | null>((resolve) => (settle = resolve));
      const step: Step = {
        request,
        cancelled: false,
        settle,
        chunk: onChunk,
      };
      steps.push(step);
      const reply = answer(request, steps.length - 1);
      if (reply !== 'hold') {
        // Streamed in two pieces, then settled with the whole text.
        queueMicrotask(() => {
          if (reply !== null) {
            onChunk(reply.slice(0, 3));
            onChunk(reply.slice(3));
          }
          settle(reply);
        });
      }
      return {
        done,
        cancel: () => {
          step.cancelled = true;
          settle(null);
        },
      };
    },
    random: () => 0.5,
    pause: () => Promise.resolve(),
  };
  return { steps, deps, actions: () => steps.map((step) => step.request.action) };
}

const group = (para: number, chapter: number, number: number, content: string, title = ''): CritiqueParagraph => ({
  label: `Ch${number}${title ? ` — ${title}` : ''}: Para ${para}`,
  content,
  para_id: 100 + para + chapter * 10,
  chapter_id: chapter,
  chapter_number: number,
  para_number: para,
});

const settings = (level: RunSettings['level'], extra: Partial<RunSettings> = {}): RunSettings => ({
  novelId: 1,
  novelName: 'Dunes',
  lang: 'en',
  level,
  criterion: { name: 'Time and Place', desc: 'Is time clear?' },
  chapterId: level === 'chapter' ? 7 : null,
  chapterName: level === 'chapter' ? 'Storm' : '',
  dataMode: 'struct',
  ...extra,
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let run: CritiqueRunStore;
beforeEach(() => {
  run = new CritiqueRunStore();
  run.novelId = 1;
});

const paragraphs = (groups: CritiqueParagraph[], extra: Script = {}) =>
  fakeBackend({ get_critique_paragraphs: { groups }, ...extra });

describe('critique chain', () => {
  it('writes one note per paragraph, then the chapter assessment from the notes', async () => {
    const backend = paragraphs([group(1, 7, 3, 'First.', 'Storm'), group(2, 7, 3, 'Second.', 'Storm'), group(3, 7, 3, 'Third.', 'Storm')]);
    const { deps, steps, actions } = assistant((request, index) => (request.action === 'critique_chunk' ? ` note ${index + 1} ` : 'verdict'));
    await startRun(run, settings('chapter'), deps);

    expect(backend.argsOf('get_critique_paragraphs')).toEqual([{ novelId: 1, chapterId: 7, lang: 'en' }]);
    expect(actions()).toEqual(['critique_chunk', 'critique_chunk', 'critique_chunk', 'critique_synth_final']);
    expect(steps[1].request).toEqual({
      action: 'critique_chunk',
      novel_id: 1,
      novel_name: 'Dunes',
      lang: 'en',
      criterion_name: 'Time and Place',
      criterion_desc: 'Is time clear?',
      content: 'Second.',
    });
    expect(steps[3].request).toMatchObject({
      observations: '1. note 1\n\n2. note 2\n\n3. note 3',
      level: 'chapter',
      chapter_name: 'Storm',
      criterion_name: 'Time and Place',
    });
    expect(run.batchTotal).toBe(4);
    expect(run.batches.map((b) => [b.kind, b.status, b.text])).toEqual([
      ['note', 'done', ' note 1 '],
      ['note', 'done', ' note 2 '],
      ['note', 'done', ' note 3 '],
      ['final', 'done', 'verdict'],
    ]);
    expect(run.batches[0].label).toBe('Ch3 — Storm: Para 1');
    expect(run.batches[3].subject).toBe('Time and Place');
    expect(run.running).toBe(false);
    expect(run.regenConfig).toMatchObject({ level: 'chapter', ctype: 'chapter_critique', chapterId: 7, chapterName: 'Storm' });
  });

  it('condenses the notes of each chapter at the novel level; the assessment reads the condensed notes only', async () => {
    paragraphs([group(1, 7, 1, 'a', 'Dawn'), group(2, 7, 1, 'b', 'Dawn'), group(1, 8, 2, 'c')]);
    const { deps, steps, actions } = assistant((request) =>
      request.action === 'critique_chunk' ? `on ${request.content as string}` : request.action === 'critique_condense' ? `sum ${request.chapter_name as string}` : 'end',
    );
    await startRun(run, settings('novel'), deps);

    expect(actions()).toEqual(['critique_chunk', 'critique_chunk', 'critique_chunk', 'critique_condense', 'critique_condense', 'critique_synth_final']);
    expect(steps[3].request).toMatchObject({ chapter_name: 'Dawn', notes: '1. on a\n\n2. on b' });
    // A chapter without a title is named by its number.
    expect(steps[4].request).toMatchObject({ chapter_name: 'Ch 2', notes: '1. on c' });
    expect(steps[5].request).toMatchObject({ observations: '1. sum Dawn\n\n2. sum Ch 2', level: 'novel', chapter_name: '' });
    expect(run.batchTotal).toBe(3 + 2 + 1);
    expect(run.batches.filter((b) => b.kind === 'condense').map((b) => b.label)).toEqual(['Notes summary: Dawn', 'Notes summary: Ch 2']);
  });

  it('keeps the notes written before a failed note; skips a failed chapter; no assessment when no chapter was condensed', async () => {
    paragraphs([group(1, 7, 1, 'a'), group(2, 7, 1, 'b'), group(1, 8, 2, 'c')]);
    // The second note fails: the third paragraph is never asked for.
    let script = assistant((request, index) => (index === 1 ? null : request.action === 'critique_condense' ? 'sum' : 'x'));
    await startRun(run, settings('novel'), script.deps);
    expect(script.actions()).toEqual(['critique_chunk', 'critique_chunk', 'critique_condense', 'critique_synth_final']);
    expect(script.steps[2].request.notes).toBe('1. x');
    expect(run.batches[1]).toMatchObject({ status: 'done', text: '' });

    // Every condense step fails: no final card.
    paragraphs([group(1, 7, 1, 'a'), group(1, 8, 2, 'c')]);
    script = assistant((request) => (request.action === 'critique_condense' ? null : 'x'));
    await startRun(run, settings('novel'), script.deps);
    expect(script.actions()).toEqual(['critique_chunk', 'critique_chunk', 'critique_condense', 'critique_condense']);
    expect(run.batches.map((b) => b.kind)).toEqual(['note', 'note', 'condense', 'condense']);
    expect(run.running).toBe(false);
  });

  it('cuts the notes to the budget before the final step', async () => {
    // Five notes of 1200 estimated tokens: the first and the last leave room for one more.
    const long = (n: number) => `${n}`.padEnd(3600, '.');
    paragraphs([1, 2, 3, 4, 5].map((n) => group(n, 7, 1, `p${n}`)));
    const { deps, steps } = assistant((request) => (request.action === 'critique_chunk' ? long(Number((request.content as string).slice(1))) : 'end'));
    await startRun(run, settings('chapter'), deps);
    const observations = (steps[5].request.observations as string).split('\n\n');
    expect(observations).toHaveLength(3);
    expect(observations[0].startsWith('1. 1')).toBe(true);
    expect(observations[2].startsWith('3. 5')).toBe(true);
  });

  it('stops with a message when the paragraphs cannot be read or there are none', async () => {
    fakeBackend({});
    const { deps, steps } = assistant();
    await startRun(run, settings('chapter'), deps);
    expect(run.errorMsg).toBe('Unknown error');
    paragraphs([]);
    await startRun(run, settings('chapter', { lang: 'ar' }), deps);
    expect(run.errorMsg).toBe('لا توجد فقرات');
    expect(steps).toHaveLength(0);
    expect(run.running).toBe(false);
    expect(run.batches).toHaveLength(0);
  });

  it('cancels mid chain: the open step is cancelled, no later step starts, the card ends with the cancel line', async () => {
    paragraphs([group(1, 7, 1, 'a'), group(2, 7, 1, 'b'), group(3, 7, 1, 'c')]);
    const { deps, steps } = assistant((_, index) => (index === 1 ? 'hold' : 'note'));
    const running = startRun(run, settings('novel'), deps);
    await flush();
    expect(steps).toHaveLength(2);
    steps[1].chunk('half');
    expect(run.running).toBe(true);

    cancelRun(run);
    expect(steps[1].cancelled).toBe(true);
    expect(run.running).toBe(false);
    expect(run.batches[1]).toMatchObject({ status: 'done', text: 'half\n\n— Cancelled —' });
    await running;
    // Nothing after the cancelled step: no third note, no condense, no final card.
    expect(steps).toHaveLength(2);
    expect(run.batches).toHaveLength(2);
    expect(run.batches[0].text).toBe('note');
  });

  it('cancels during the first note, and a late piece of the cancelled step changes nothing', async () => {
    paragraphs([group(1, 7, 1, 'a'), group(2, 7, 1, 'b')]);
    const { deps, steps } = assistant(() => 'hold');
    const running = startRun(run, settings('chapter', { lang: 'ar' }), deps);
    await flush();
    cancelRun(run);
    steps[0].chunk('late');
    await running;
    expect(steps).toHaveLength(1);
    expect(run.batches.map((b) => [b.status, b.text])).toEqual([['done', '\n\n— تم الإلغاء —']]);
    expect(run.running).toBe(false);
  });

  it('a data card is one step with the action alone; "repr" chains the data actions', async () => {
    let script = assistant();
    await startRun(run, settings('data', { dataMode: 'roadmap' }), script.deps);
    expect(script.steps.map((s) => s.request)).toEqual([{ action: 'data_roadmap', novel_id: 1, novel_name: 'Dunes', lang: 'en' }]);
    expect(run.batches[0]).toMatchObject({ kind: 'datacard', label: 'Proposed roadmap', saveLabel: 'Proposed novel roadmap', text: 'answer to data_roadmap' });
    expect(run.regenConfig).toMatchObject({ level: 'data', ctype: 'data_critique', criterionName: '', chapterId: null });

    paragraphs([group(1, 7, 1, 'a'), group(1, 8, 2, 'b')]);
    script = assistant();
    await startRun(run, settings('data', { dataMode: 'repr' }), script.deps);
    expect(script.actions()).toEqual(['data_repr_chunk', 'data_repr_chunk', 'data_repr_condense', 'data_repr_condense', 'data_repr_final']);
    expect(script.steps[0].request).toEqual({ action: 'data_repr_chunk', novel_id: 1, novel_name: 'Dunes', lang: 'en', content: 'a' });
    expect(run.batches.every((b) => b.saveLabel === 'Narrative representation of data')).toBe(true);
    expect(run.batches[4].label).toBe('Final: Data representation');
  });
});

describe('regenerating a card', () => {
  async function chapterRun() {
    paragraphs([group(1, 7, 1, 'a'), group(2, 7, 1, 'b')]);
    const script = assistant((request, index) => (request.action === 'critique_chunk' ? `note ${index}` : 'old verdict'));
    await startRun(run, settings('chapter'), script.deps);
    return script;
  }

  it('types the new answer over the old text and ends with the new answer alone', async () => {
    await chapterRun();
    run.saved = true;
    const frames: string[] = [];
    const { deps, steps } = assistant(() => 'NEW');
    deps.pause = async () => {
      frames.push(run.batches[2].regenAnimText);
    };
    await regenerateCard(run, 2, deps);
    expect(steps[0].request).toMatchObject({ action: 'critique_synth_final', observations: '1. note 0\n\n2. note 1', level: 'chapter' });
    // One character of the new text at a time over the old, then the old rest goes from the end.
    expect(frames.filter((frame) => frame !== 'old verdict').slice(0, 3)).toEqual(['Nld verdict', 'NEd verdict', 'NEW verdict']);
    expect(frames[frames.length - 1]).toBe('NEW');
    expect(run.batches[2]).toMatchObject({ text: 'NEW', status: 'done', regenning: false });
    expect(run.saved).toBe(false);
    // The other cards are untouched.
    expect(run.batches[0].text).toBe('note 0');
  });

  it('keeps the old text when the answer fails; a note is written again from its paragraph', async () => {
    await chapterRun();
    let script = assistant(() => null);
    await regenerateCard(run, 2, script.deps);
    expect(run.batches[2]).toMatchObject({ text: 'old verdict', status: 'done', regenning: false });

    script = assistant(() => 'fresh note');
    await regenerateCard(run, 1, script.deps);
    expect(script.steps[0].request).toMatchObject({ action: 'critique_chunk', content: 'b', criterion_name: 'Time and Place' });
    expect(run.batches[1].text).toBe('fresh note');
  });

  it('a condense card reads the notes of its own chapter', async () => {
    paragraphs([group(1, 7, 1, 'a', 'Dawn'), group(1, 8, 2, 'b'), group(2, 8, 2, 'c')]);
    await startRun(run, settings('novel'), assistant((r) => (r.action === 'critique_chunk' ? `on ${r.content as string}` : 'sum')).deps);
    const index = run.batches.findIndex((b) => b.kind === 'condense' && b.chapterId === 8);
    const script = assistant(() => 'again');
    await regenerateCard(run, index, script.deps);
    expect(script.steps[0].request).toMatchObject({ action: 'critique_condense', chapter_name: 'Ch 2', notes: '1. on b\n\n2. on c' });
  });
});

describe('saving a run', () => {
  function savingBackend(failTexts: string[] = []) {
    let next = 50;
    return fakeBackend({
      get_critique_paragraphs: { groups: [group(1, 7, 1, 'a'), group(1, 8, 2, 'b')] },
      create_critique: (args) => (failTexts.includes(args.text as string) ? fail('فشل حفظ النقد') : ok({ id: next++, ...args })),
      delete_critique: ok(true),
    });
  }

  it('stores every card with text at its place, with the criterion as label', async () => {
    const backend = savingBackend();
    await startRun(run, settings('novel'), assistant((r) => `${r.action}`).deps);
    await saveRun(run);
    expect(backend.argsOf('create_critique')).toEqual([
      { novelId: 1, chapterId: 7, paraId: 171, ctype: 'novel_critique', text: 'critique_chunk', label: 'Time and Place' },
      { novelId: 1, chapterId: 8, paraId: 181, ctype: 'novel_critique', text: 'critique_chunk', label: 'Time and Place' },
      { novelId: 1, chapterId: 7, paraId: null, ctype: 'novel_critique', text: 'critique_condense', label: 'Time and Place' },
      { novelId: 1, chapterId: 8, paraId: null, ctype: 'novel_critique', text: 'critique_condense', label: 'Time and Place' },
      { novelId: 1, chapterId: null, paraId: null, ctype: 'novel_critique', text: 'critique_synth_final', label: 'Time and Place' },
    ]);
    expect(run.savedIds).toEqual([50, 51, 52, 53, 54]);
    expect(run.saved).toBe(true);
    // Saved: a second click does nothing.
    await saveRun(run);
    expect(backend.argsOf('create_critique')).toHaveLength(5);
  });

  it('saving again after a regeneration stores the new critiques first, then deletes the earlier ones', async () => {
    const backend = savingBackend();
    await startRun(run, settings('chapter'), assistant(() => 'text').deps);
    await saveRun(run);
    expect(run.savedIds).toEqual([50, 51, 52]);
    await regenerateCard(run, 2, assistant(() => 'better').deps);
    await saveRun(run);
    const order = backend.calls.filter((c) => c.cmd !== 'get_critique_paragraphs').map((c) => `${c.cmd} ${String(c.args.critiqueId ?? c.args.text)}`);
    expect(order.slice(3)).toEqual([
      'create_critique text',
      'create_critique text',
      'create_critique better',
      'delete_critique 50',
      'delete_critique 51',
      'delete_critique 52',
    ]);
    expect(run.savedIds).toEqual([53, 54, 55]);
    // At the chapter level every card belongs to the run's chapter.
    expect(backend.argsOf('create_critique').slice(3).map((a) => [a.chapterId, a.ctype])).toEqual([
      [7, 'chapter_critique'],
      [7, 'chapter_critique'],
      [7, 'chapter_critique'],
    ]);
  });

  it('a save again that cannot store every card takes its own critiques back and keeps the earlier ones', async () => {
    const backend = savingBackend(['better']);
    await startRun(run, settings('chapter'), assistant(() => 'text').deps);
    await saveRun(run);
    await regenerateCard(run, 0, assistant(() => 'better').deps);
    await saveRun(run);
    expect(backend.argsOf('delete_critique')).toEqual([{ critiqueId: 53 }, { critiqueId: 54 }]);
    expect(run.savedIds).toEqual([50, 51, 52]);
    expect(run.saved).toBe(false);
    expect(run.saveFailed).toBe(true);
  });

  it('a first save keeps what it could store; nothing stored shows the failure', async () => {
    savingBackend(['bad']);
    await startRun(run, settings('data', { dataMode: 'struct' }), assistant(() => 'bad').deps);
    await saveRun(run);
    expect(run.saved).toBe(false);
    expect(run.saveFailed).toBe(true);
    expect(run.savedIds).toEqual([]);
  });
});

describe('budget and criteria', () => {
  it('keeps short lists whole and cuts long ones to the first, the last and what fits, in order', () => {
    const sized = (tokens: number, tag: string) => tag.padEnd(tokens * 3, '-');
    expect(estimateTokens('abcd')).toBe(2);
    expect(cutToBudget([sized(5000, 'a'), sized(5000, 'b')])).toHaveLength(2);
    const fits = [sized(2000, 'a'), sized(1000, 'b'), sized(1000, 'c')];
    expect(cutToBudget(fits)).toEqual(fits);
    const over = [sized(2500, 'a'), sized(10, 'b'), sized(10, 'c'), sized(1600, 'd')];
    expect(cutToBudget(over)).toEqual([over[0], over[3]]);
    // Whatever the shuffle, the kept middle texts keep their order.
    const middle = [sized(1000, 'a'), sized(900, 'b'), sized(900, 'c'), sized(900, 'd'), sized(1000, 'e')];
    for (const r of [0, 0.3, 0.6, 0.99]) {
      const kept = cutToBudget(middle, BUDGET_ROOM, () => r);
      expect(kept).toHaveLength(4);
      expect(middle.filter((text) => kept.includes(text))).toEqual(kept);
    }
    expect(numbered([' a ', 'b'])).toBe('1. a\n\n2. b');
  });

  it('accepts a custom criterion of 150 words and refuses 151, a blank name or description', () => {
    const words = (n: number) => Array.from({ length: n }, () => 'w').join(' ');
    expect(criterionComplete('custom', 'Mine', words(150))).toBe(true);
    expect(criterionComplete('custom', 'Mine', words(151))).toBe(false);
    expect(criterionComplete('custom', '  ', words(3))).toBe(false);
    expect(criterionComplete('custom', 'Mine', ' ')).toBe(false);
    expect(criterionComplete('structure', '', '')).toBe(true);
  });
});

describe('level snapshots', () => {
  it('restores the cards of a level after visiting another', async () => {
    paragraphs([group(1, 7, 1, 'a')]);
    await startRun(run, settings('chapter'), assistant(() => 'kept').deps);
    const chapterLevel = run.snapshot();
    run.restore(null);
    expect(run.batches).toHaveLength(0);
    expect(run.showForm).toBe(true);
    run.restore(chapterLevel);
    expect(run.batches.map((b) => b.text)).toEqual(['kept', 'kept']);
    expect(run.regenConfig?.level).toBe('chapter');
    expect(run.novelId).toBe(1);
  });
});
