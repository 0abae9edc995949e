import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, ok, type FakeBackend } from '../../test/fakeBackend';
import type { AiRequest } from '$lib/api';
import { dispatchEvent } from '$lib/api/bridge';
import { AiRun } from './aiRun.svelte';
import { TicketQueue } from './aiTickets';
import { DataPrimeStore } from './dataPrime.svelte';

const request = (action: string, extra: Record<string, unknown> = {}): AiRequest => ({
  action,
  lang: 'ar',
  novel_name: 'N',
  novel_id: 1,
  ...extra,
});

// Lets the queued sends and the fake backend's answers run.
async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

const chunk = (text: string) => dispatchEvent('ai-chunk', JSON.stringify(text));
const done = () => dispatchEvent('ai-done', 'null');
const aiError = (code: string) => dispatchEvent('ai-error', JSON.stringify(code));
const primed = (tokens: number) => dispatchEvent('data-primed', String(tokens));

let backend: FakeBackend;
let queue: TicketQueue;

beforeEach(() => {
  backend = fakeBackend({
    'plugin:event|listen': (args) => args.handler,
    'plugin:event|unlisten': null,
    ai_infer: (args) => {
      const action = (args.request as AiRequest).action;
      if (action === 'bogus') throw 'unknown action: bogus';
      return null;
    },
    ai_cancel: null,
    prime_data: null,
    data_kv_exists: true,
    get_knowledge_list: ok([{ id: 1 }]),
  });
  queue = new TicketQueue();
});

afterEach(() => {
  // Leave no ticket behind for the queues of later tests.
  while (queue.tickets.length > 0) done();
  vi.useRealTimers();
});

describe('AiRun routing by ticket order', () => {
  it('keeps a cancelled run cancelled and gives its late end to nobody else', async () => {
    const run = new AiRun(queue);
    run.start(request('rephrase', { text: 'x' }));
    await settle();
    chunk('a');
    expect(run.status).toBe('streaming');
    run.cancel();
    expect(run.status).toBe('cancelled');
    await settle();
    expect(backend.calls.filter((c) => c.cmd.startsWith('ai_')).map((c) => c.cmd)).toEqual(['ai_infer', 'ai_cancel']);

    const next = new AiRun(queue);
    next.start(request('suggest', { prev_paragraph: 'p' }));
    await settle();
    // The cancelled job's last chunk and its end arrive only now.
    chunk('late');
    done();
    expect(run.status).toBe('cancelled');
    expect(run.result).toBe('a');
    expect(next.status).toBe('loading');
    expect(next.result).toBe('');
    chunk('b');
    done();
    expect(next.status).toBe('done');
    expect(next.result).toBe('b');
    expect(queue.tickets).toHaveLength(0);
  });

  it('starts afresh while a run streams: cancels the old job first and ignores its rest', async () => {
    const run = new AiRun(queue);
    run.start(request('rephrase', { text: 'one' }));
    await settle();
    chunk('old ');
    run.start(request('rephrase', { text: 'two' }));
    expect(run.status).toBe('loading');
    expect(run.result).toBe('');
    await settle();
    expect(backend.calls.filter((c) => c.cmd.startsWith('ai_')).map((c) => c.cmd)).toEqual(['ai_infer', 'ai_cancel', 'ai_infer']);
    chunk('rest');
    done();
    expect(run.status).toBe('loading');
    chunk('new');
    done();
    expect(run.result).toBe('new');
    expect(run.status).toBe('done');
  });

  it('gives a rejected request no ticket, so the next request gets its own events', async () => {
    const run = new AiRun(queue);
    const primes = new DataPrimeStore(queue);
    run.start(request('bogus'));
    primes.prime({ id: 1, title: 'N' }, 'ar');
    await settle();
    expect(run.status).toBe('error');
    expect(run.errorType).toBe('error');
    expect(queue.tickets).toHaveLength(1);
    primed(120);
    expect(primes.priming).toBe(false);
    expect(primes.done).toBe(true);
  });

  it('keeps the failure code, unknown codes as a plain error, and sends no cancel after the end', async () => {
    const run = new AiRun(queue);
    for (const [code, expected] of [
      ['not_ready', 'not_ready'],
      ['prompt_too_long', 'prompt_too_long'],
      ['ensure_sys_failed', 'ensure_sys_failed'],
      ['unheard_of', 'error'],
      ['', 'error'],
    ] as const) {
      run.start(request('critique', { text: 'x' }));
      await settle();
      aiError(code);
      expect(run.status).toBe('error');
      expect(run.errorType).toBe(expected);
    }
    run.cancel();
    expect(run.status).toBe('error');
    await settle();
    expect(backend.argsOf('ai_cancel')).toHaveLength(0);
  });

  it('retries with the request of the last start', async () => {
    const run = new AiRun(queue);
    run.retry();
    expect(run.status).toBe('idle');
    run.start(request('suggest', { prev_paragraph: 'last' }));
    await settle();
    chunk('first answer');
    done();
    run.retry();
    await settle();
    expect(run.result).toBe('');
    expect(backend.argsOf('ai_infer').map((a) => a.request)).toEqual([
      request('suggest', { prev_paragraph: 'last' }),
      request('suggest', { prev_paragraph: 'last' }),
    ]);
    done();
    expect(run.status).toBe('done');
  });

  it('registers one listener per event name for the life of the queue', async () => {
    const run = new AiRun(queue);
    for (let i = 0; i < 3; i++) {
      run.start(request('rephrase', { text: String(i) }));
      await settle();
      done();
    }
    expect(backend.argsOf('plugin:event|listen').map((a) => a.event)).toEqual(['ai-chunk', 'ai-done', 'ai-error', 'data-primed']);
    expect(backend.argsOf('plugin:event|unlisten')).toHaveLength(0);
  });
});

describe('DataPrimeStore priming', () => {
  it('ignores a second click while priming and settles on any terminal event', async () => {
    vi.useFakeTimers();
    const primes = new DataPrimeStore(queue);
    const novel = { id: 4, title: 'Title' };
    await primes.refresh(4, 'en');
    primes.prime(novel, 'en');
    primes.prime(novel, 'en');
    await settle();
    expect(backend.argsOf('prime_data')).toEqual([{ novelId: 4, novelName: 'Title', lang: 'en' }]);
    expect(primes.button).toBe('priming');

    // A priming cancelled by another view's "ai_cancel" ends with "ai-done".
    done();
    expect(primes.priming).toBe(false);
    expect(primes.button).toBe('idle');

    primes.prime(novel, 'en');
    await settle();
    aiError('not_ready');
    expect(primes.button).toBe('idle');

    primes.prime(novel, 'en');
    await settle();
    primed(300);
    expect(primes.button).toBe('done');
    expect(primes.ready).toBe(true);
    await vi.advanceTimersByTimeAsync(1300);
    expect(primes.button).toBe('idle');
    expect(backend.argsOf('data_kv_exists')).toEqual([
      { novelId: 4, lang: 'en' },
      { novelId: 4, lang: 'en' },
    ]);
    expect(primes.ready).toBe(true);
    expect(backend.argsOf('prime_data')).toHaveLength(3);
  });

  it('offers the button only with data and a missing or changing state', async () => {
    const primes = new DataPrimeStore(queue);
    await primes.refresh(4, 'ar');
    expect(primes.hasData).toBe(true);
    expect(primes.ready).toBe(true);
    expect(primes.offered(true, true)).toBe(false);
    primes.ready = false;
    expect(primes.offered(true, true)).toBe(true);
    expect(primes.offered(false, true)).toBe(false);
    primes.hasData = false;
    expect(primes.offered(true, true)).toBe(false);
  });

  it('keeps only the latest refresh when answers cross', async () => {
    const primes = new DataPrimeStore(queue);
    let release: (value: boolean) => void = () => {};
    fakeBackend({
      data_kv_exists: (args) => (args.novelId === 1 ? new Promise<boolean>((resolve) => (release = resolve)) : false),
      get_knowledge_list: (args) => ok(args.novelId === 1 ? [{ id: 1 }] : []),
    });
    const first = primes.refresh(1, 'ar');
    await primes.refresh(2, 'ar');
    release(true);
    await first;
    expect(primes.ready).toBe(false);
    expect(primes.hasData).toBe(false);
  });
});
