import { afterEach, describe, expect, it, vi } from 'vitest';
import { askEarly, EVENT_FUNCTION, invoke, invokePieces, invokeWithArgsPieces, listen, setTransport } from './bridge';
import { fakeBackend } from '../../test/fakeBackend';

// Stands in for the backend's bridge script: it answers the page's calls posted to its own
// window with replies posted to that window; `source` says which window a reply claims to be from.
type PostMessage = (text: string) => Promise<unknown>;
function installHandler(postMessage: PostMessage, source: () => unknown = () => window) {
  vi.stubGlobal('location', { protocol: 'app:', host: 'localhost' });
  vi.spyOn(window, 'postMessage').mockImplementation((message: unknown) => {
    const call = message as { varno: string; id: number; text: string };
    if (call.varno !== 'call') return;
    const reply = (answer: object) =>
      window.dispatchEvent(
        new MessageEvent('message', { data: { varno: 'reply', id: call.id, ...answer }, source: source() as Window }),
      );
    postMessage(call.text).then(
      (text) => reply({ ok: true, text }),
      (error: unknown) => reply({ ok: false, error: error instanceof Error ? error.message : String(error) }),
    );
  });
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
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

  it('takes no reply that another window posts', async () => {
    const other = document.createElement('iframe');
    document.body.append(other);
    installHandler(async () => '"forged"', () => other.contentWindow);
    const answer = Promise.race([
      invoke('get_novels'),
      new Promise((resolve) => setTimeout(() => resolve('unanswered'), 50)),
    ]);
    expect(await answer).toBe('unanswered');
    other.remove();
  });

  it('rejects when there is no backend at all', async () => {
    await expect(invoke('get_novels')).rejects.toBe('Command get_novels not found');
  });
});

describe("a novel's worth of text in pieces", () => {
  // Stands in for the bridge script's pieces: it keeps the pieces posted before a call, joins
  // them with the call's text, and answers a call in pieces with the answer's pieces first.
  function installPiecesHandler(answer: (text: string) => string[]) {
    vi.stubGlobal('location', { protocol: 'app:', host: 'localhost' });
    const posted: { varno: string; text: string; task: number }[] = [];
    let task = 0;
    const tick = () => {
      task += 1;
      setTimeout(tick, 0);
    };
    tick();
    const held = new Map<number, string[]>();
    const send = (data: object) => window.dispatchEvent(new MessageEvent('message', { data, source: window }));
    vi.spyOn(window, 'postMessage').mockImplementation((message: unknown) => {
      const { varno, id, text, pieces } = message as { varno: string; id: number; text: string; pieces?: boolean };
      posted.push({ varno, text, task });
      if (varno === 'piece') {
        held.set(id, [...(held.get(id) ?? []), text]);
        return;
      }
      const parts = answer([...(held.get(id) ?? []), text].join(''));
      held.delete(id);
      setTimeout(() => {
        if (pieces) for (const part of parts.slice(0, -1)) send({ varno: 'reply-piece', id, text: part });
        send({ varno: 'reply', id, ok: true, text: pieces ? parts[parts.length - 1] : parts.join('') });
      });
    });
    return posted;
  }

  it('posts the arguments a piece a task, before the call, and reads the answer', async () => {
    const posted = installPiecesHandler((text) => [JSON.stringify({ success: true, data: JSON.parse(text).args.content, error: null })]);
    const answer = await invokeWithArgsPieces('save_txt_file', ['{"content":"ab', 'cd', 'ef","filename":"x.txt"}']);
    expect(answer).toEqual({ success: true, data: 'abcdef', error: null });
    expect(posted.map((p) => p.varno)).toEqual(['piece', 'piece', 'piece', 'piece', 'call']);
    const tasks = posted.map((p) => p.task);
    expect(new Set(tasks.slice(0, -1)).size).toBe(4); // no two pieces in one task
  });

  it("gives a large answer's pieces as they came, and another call's answer whole", async () => {
    installPiecesHandler((text) => (text.includes('get_export_data') ? ['{"success":true,', '"data":1,', '"error":null}'] : ['{"a":', '1}']));
    expect(await invokePieces('get_export_data', { novelId: 1 })).toEqual(['{"success":true,', '"data":1,', '"error":null}']);
    expect(await invoke('get_novels')).toEqual({ a: 1 });
  });
});

describe('questions asked early', () => {
  it('answer the next asking of the same question once, and no other', async () => {
    let answers = 0;
    const backend = fakeBackend({ get_paragraphs: () => ++answers, check_ai_ready: 'no' });
    askEarly('get_paragraphs', { chapterId: 5 });
    askEarly('check_ai_ready');
    expect(await invoke('get_paragraphs', { chapterId: 6 })).toBe(2); // other arguments: asked anew
    expect(await invoke('get_paragraphs', { chapterId: 5 })).toBe(1); // the early answer
    expect(await invoke('get_paragraphs', { chapterId: 5 })).toBe(3); // taken once only
    await expect(invoke('check_ai_ready')).resolves.toBe('no');
    expect(backend.argsOf('check_ai_ready')).toHaveLength(1);
  });

  it('hand a rejection to their taker as its text', async () => {
    fakeBackend({});
    askEarly('model_exists');
    await new Promise((resolve) => setTimeout(resolve, 0)); // rejected before anyone asks
    await expect(invoke('model_exists')).rejects.toBe('Command model_exists not found');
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
