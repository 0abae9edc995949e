import { describe, expect, it } from 'vitest';
import { fakeBackend } from '../../../test/fakeBackend';
import { dispatchEvent } from '$lib/api/bridge';
import { TicketQueue } from '$lib/stores/aiTickets';
import { ticketStep } from './steps';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const emit = (name: string, payload: unknown = null) => dispatchEvent(name, JSON.stringify(payload));

function backend(inferAnswer: () => unknown = () => null) {
  return fakeBackend({
    'plugin:event|listen': (args) => args.handler as number,
    ai_infer: inferAnswer,
    ai_cancel: null,
  });
}

describe('critique steps in the ticket queue', () => {
  it('streams a step and settles it with the whole answer', async () => {
    const calls = backend();
    const step = ticketStep(new TicketQueue());
    const pieces: string[] = [];
    const handle = step({ action: 'critique_chunk', content: 'a' }, (piece) => pieces.push(piece));
    await settle();
    emit('ai-chunk', 'one ');
    emit('ai-chunk', 'two');
    emit('ai-done');
    expect(await handle.done).toBe('one two');
    expect(pieces).toEqual(['one ', 'two']);
    expect(calls.argsOf('ai_infer')).toEqual([{ request: { action: 'critique_chunk', content: 'a' } }]);
  });

  it('a cancelled step sends one "ai_cancel"; the end of its job never reaches the next step', async () => {
    const calls = backend();
    const step = ticketStep(new TicketQueue());
    const first = step({ action: 'critique_chunk' }, () => {});
    await settle();
    emit('ai-chunk', 'old');
    first.cancel();
    first.cancel();
    expect(await first.done).toBeNull();
    expect(calls.argsOf('ai_cancel')).toHaveLength(1);

    const pieces: string[] = [];
    const second = step({ action: 'critique_synth_final' }, (piece) => pieces.push(piece));
    await settle();
    // The cancelled job's last piece and its end, then the next job.
    emit('ai-chunk', 'late');
    emit('ai-done');
    emit('ai-chunk', 'new');
    emit('ai-done');
    expect(await second.done).toBe('new');
    expect(pieces).toEqual(['new']);
  });

  it('a step cancelled before it was sent sends nothing; a refused or failed step settles with null', async () => {
    let calls = backend();
    const step = ticketStep(new TicketQueue());
    const unsent = step({ action: 'critique_chunk' }, () => {});
    unsent.cancel();
    await settle();
    expect(await unsent.done).toBeNull();
    expect(calls.calls.filter((call) => call.cmd === 'ai_infer' || call.cmd === 'ai_cancel')).toEqual([]);

    calls = backend(() => {
      throw 'unknown action: x';
    });
    expect(await step({ action: 'x' }, () => {}).done).toBeNull();
    const failing = step({ action: 'critique_chunk' }, () => {});
    await settle();
    emit('ai-error', 'not_ready');
    expect(await failing.done).toBeNull();
    expect(calls.argsOf('ai_cancel')).toEqual([]);
  });
});
