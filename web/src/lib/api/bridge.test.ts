import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { askEarly, EVENT_FUNCTION, invoke, listen, setTransport } from './bridge';
import { fakeBackend } from '../../test/fakeBackend';

// Stands in for the backend's bridge script. It answers posted calls with replies posted to the
// window (`source` says which window a reply claims to be from), each a task later, and, when
// `channel` is true, confirms the page's channel and answers the calls dispatched there at once.
type PostMessage = (text: string) => Promise<unknown>;
interface FakeBridge {
  ways: { text: string; way: 'posted' | 'channel' }[];
}
function installHandler(
  postMessage: PostMessage,
  { source = () => window, channel = true }: { source?: () => unknown; channel?: boolean } = {},
): FakeBridge {
  const bridge: FakeBridge = { ways: [] };
  vi.stubGlobal('location', { protocol: 'app:', host: 'localhost' });
  let offered: { id: number; node: EventTarget } | null = null;
  const onOffer = (event: Event) => {
    event.stopImmediatePropagation();
    const { relatedTarget, detail } = event as MouseEvent;
    offered = relatedTarget ? { id: detail, node: relatedTarget } : null;
  };
  window.addEventListener('varno-channel', onOffer, true);
  onTestFinished(() => window.removeEventListener('varno-channel', onOffer, true));
  const answer = (text: string, to: (ok: boolean, text: string) => void) =>
    postMessage(text).then(
      (result) => to(true, String(result)),
      (error: unknown) => to(false, error instanceof Error ? error.message : String(error)),
    );
  vi.spyOn(window, 'postMessage').mockImplementation((message: unknown) => {
    const { varno, id, text } = message as { varno: string; id: number; text: string };
    const posted = (ok: boolean, answerText: string) =>
      setTimeout(() =>
        window.dispatchEvent(
          new MessageEvent('message', {
            data: { varno: 'reply', id, ok, [ok ? 'text' : 'error']: answerText },
            source: source() as Window,
          }),
        ),
      );
    if (varno === 'channel') {
      const node = offered?.id === id ? offered.node : null;
      if (!channel || !node) return posted(false, 'no channel was offered');
      node.addEventListener('call', (event) => {
        const { data, lastEventId } = event as MessageEvent;
        bridge.ways.push({ text: data, way: 'channel' });
        void answer(data, (ok, answerText) =>
          node.dispatchEvent(new MessageEvent(ok ? 'reply' : 'refusal', { data: answerText, lastEventId })),
        );
      });
      return posted(true, 'null');
    }
    if (varno !== 'call') return;
    setTimeout(() => {
      bridge.ways.push({ text, way: 'posted' });
      void answer(text, posted);
    });
  });
  return bridge;
}

// The bridge keeps its channel for the page's life: each test starts with a fresh module, whose
// event function is the static module's again after the test.
async function freshBridge() {
  const global = globalThis as Record<string, unknown>;
  const eventFunction = global[EVENT_FUNCTION];
  onTestFinished(() => {
    global[EVENT_FUNCTION] = eventFunction;
  });
  vi.resetModules();
  return import('./bridge');
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setTransport(null);
});

describe('invoke over the message handler', () => {
  it('sends JSON text and parses the JSON text answer, through the channel or posted', async () => {
    for (const channel of [true, false]) {
      const { invoke } = await freshBridge();
      const bridge = installHandler(async () => '{"success":true,"data":[{"b":1,"a":2}],"error":null}', { channel });
      const answer = await invoke('get_paragraphs', { chapterId: 5 });
      expect(bridge.ways).toEqual([
        { text: '{"cmd":"get_paragraphs","args":{"chapterId":5}}', way: channel ? 'channel' : 'posted' },
      ]);
      expect(answer).toEqual({ success: true, data: [{ b: 1, a: 2 }], error: null });
      vi.restoreAllMocks();
    }
  });

  it('rejects with the error text', async () => {
    const { invoke } = await freshBridge();
    installHandler(async () => {
      throw new Error('Command nope not found');
    });
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('sends the calls made while the channel opens through it, in their order, and the later ones too', async () => {
    const { invoke } = await freshBridge();
    const bridge = installHandler(async (text) => JSON.parse(text).args.n);
    const early = [1, 2, 3].map((n) => invoke('check_ai_ready', { n }));
    expect(await Promise.all(early)).toEqual([1, 2, 3]);
    expect(await invoke('check_ai_ready', { n: 4 })).toBe(4);
    expect(bridge.ways.map(({ text, way }) => [JSON.parse(text).args.n, way])).toEqual([
      [1, 'channel'],
      [2, 'channel'],
      [3, 'channel'],
      [4, 'channel'],
    ]);
  });

  it('takes no reply that another window posts', async () => {
    const { invoke } = await freshBridge();
    const other = document.createElement('iframe');
    document.body.append(other);
    installHandler(async () => '"forged"', { source: () => other.contentWindow, channel: false });
    const answer = Promise.race([
      invoke('get_novels'),
      new Promise((resolve) => setTimeout(() => resolve('unanswered'), 50)),
    ]);
    expect(await answer).toBe('unanswered');
    other.remove();
  });

  it('rejects when there is no backend at all', async () => {
    const { invoke } = await freshBridge();
    await expect(invoke('get_novels')).rejects.toBe('Command get_novels not found');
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
