import { afterEach, describe, expect, it } from 'vitest';
import { EVENT_FUNCTION, invoke, listen, setTransport } from './bridge';
import { fakeBackend } from '../../test/fakeBackend';

type PostMessage = (text: string) => Promise<unknown>;
function installHandler(postMessage: PostMessage) {
  (globalThis as Record<string, unknown>).webkit = { messageHandlers: { varno: { postMessage } } };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).webkit;
  setTransport(null);
});

describe('invoke over the message handler', () => {
  it('posts JSON text and parses the JSON text answer', async () => {
    const sent: string[] = [];
    installHandler(async (text) => {
      sent.push(text);
      return '{"success":true,"data":[{"b":1,"a":2}],"error":null}';
    });
    const answer = await invoke('get_paragraphs', { chapterId: 5 });
    expect(sent).toEqual(['{"cmd":"get_paragraphs","args":{"chapterId":5}}']);
    expect(answer).toEqual({ success: true, data: [{ b: 1, a: 2 }], error: null });
  });

  it('rejects with the error text', async () => {
    installHandler(async () => {
      throw new Error('Command nope not found');
    });
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('rejects when there is no backend at all', async () => {
    await expect(invoke('get_novels')).rejects.toBe('Command get_novels not found');
  });
});

describe('events', () => {
  const fire = (name: string, payload: string) =>
    ((globalThis as Record<string, unknown>)[EVENT_FUNCTION] as (n: string, p: string) => void)(name, payload);

  it('delivers payloads to the listeners of that event until they unlisten', async () => {
    const backend = fakeBackend({ 'plugin:event|listen': 77, 'plugin:event|unlisten': null });
    const got: unknown[] = [];
    const stop = await listen('ai-chunk', (event) => got.push(event.payload));
    await listen('ai-done', () => got.push('done'));
    fire('ai-chunk', '"piece"');
    fire('ai-chunk', '{"downloaded":1,"total":2}');
    await stop();
    fire('ai-chunk', '"late"');
    expect(got).toEqual(['piece', { downloaded: 1, total: 2 }]);
    expect(backend.argsOf('plugin:event|listen')[0]).toMatchObject({ event: 'ai-chunk', target: { kind: 'Any' } });
    expect(backend.argsOf('plugin:event|unlisten')).toEqual([{ event: 'ai-chunk', eventId: 77 }]);
  });

  it('keeps the handler when the backend cannot register listeners yet', async () => {
    fakeBackend({});
    const got: unknown[] = [];
    await listen('ai-model-ready', (event) => got.push(event.payload));
    fire('ai-model-ready', '');
    expect(got).toEqual([null]);
  });
});
