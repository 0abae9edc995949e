import { describe, expect, it } from 'vitest';
import source from './bridge.js?raw';

// The bridge script as the window runs it, in a window of its own: messages posted to it arrive a
// task later as trusted events from itself, the handler and the app:// requests are the test's.
type Settings = { token: string; largeMessageChars: number; uploadPieceChars: number };
type Install = (window: unknown, settings: Settings) => void;
const install = new Function(`return (${source})`)() as Install;

type Message = { varno: string; id?: number; text?: string; ok?: boolean; error?: string; mark?: string; pieces?: boolean };
type Listener = (event: { data: unknown; source: unknown; isTrusted: boolean }) => void;

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const settle = async (tasks = 5) => {
  for (let i = 0; i < tasks; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

// A window holding the bridge. Each message the handler receives waits for the test's answer;
// each upload piece and answer piece is answered at once unless the test holds it.
function bridgeWindow(sizes: Partial<Settings> = {}, place: { top?: unknown; location?: { protocol: string; host: string } } = {}) {
  const listeners: Listener[] = [];
  const received: { text: string; answer: Deferred<unknown> }[] = [];
  const toPage: Message[] = [];
  const uploads = new Map<string, string[]>();
  const answers = new Map<string, string[]>();
  const held = new Map<string, Deferred<void>>();
  const refusals = new Map<string, string>();
  const win = {
    top: null as unknown,
    location: { protocol: 'app:', host: 'localhost' },
    crypto: { randomUUID: () => Math.random().toString(36).slice(2) },
    addEventListener: (_type: string, listener: Listener) => listeners.push(listener),
    postMessage(data: Message) {
      if (data.varno === 'reply' || data.varno === 'reply-piece') toPage.push(data);
      setTimeout(() => listeners.forEach((listener) => listener({ data, source: win, isTrusted: true })), 0);
    },
    async fetch(path: string, init?: { method: string; body: string }) {
      await held.get(path)?.promise;
      const respond = (ok: boolean, text: string) => ({ ok, text: async () => text });
      const upload = /^\/\.bridge\/upload\/token-1\/(\d+)\/(\d+)$/.exec(path);
      if (upload && init?.method === 'POST') {
        const refusal = refusals.get(upload[1]);
        if (refusal) return respond(false, refusal);
        const pieces = uploads.get(upload[1]) ?? [];
        if (Number(upload[2]) !== pieces.length) return respond(false, 'not found');
        pieces.push(init.body);
        uploads.set(upload[1], pieces);
        return respond(true, '');
      }
      const answer = /^\/\.bridge\/answer\/([^/]+)\/(\d+)$/.exec(path);
      const piece = answer ? answers.get(answer[1])?.[Number(answer[2])] : undefined;
      return piece === undefined ? respond(false, 'not found') : respond(true, piece);
    },
    webkit: {
      messageHandlers: {
        varno: {
          postMessage(text: string) {
            const answer = deferred<unknown>();
            received.push({ text, answer });
            return answer.promise;
          },
        },
      },
    },
    __varnoHandedOver: undefined as undefined | (() => Promise<void>),
  };
  win.top = 'top' in place ? place.top : win;
  if (place.location) win.location = place.location;
  install(win, { token: 'token-1', largeMessageChars: 8, uploadPieceChars: 4, ...sizes });
  return {
    win,
    received,
    toPage,
    uploads,
    answers,
    refusals,
    dispatch: (event: Parameters<Listener>[0]) => listeners.forEach((listener) => listener(event)),
    call: (id: number, text: string) => win.postMessage({ varno: 'call', id, text }),
    piece: (id: number, text: string) => win.postMessage({ varno: 'piece', id, text }),
    lastPiece: (id: number, text: string) => win.postMessage({ varno: 'call', id, text, pieces: true }),
    // Holds the request for `path` until the returned function is called.
    hold(path: string) {
      const gate = deferred<void>();
      held.set(path, gate);
      return () => gate.resolve();
    },
    texts: () => received.map((message) => message.text),
    replies: () => toPage.map((m) => (m.varno === 'reply-piece' ? `${m.id}+${m.text}` : `${m.id}:${m.ok ? m.text : `!${m.error}`}`)),
  };
}

describe('the bridge script', () => {
  it('hands the calls to the handler in the page\'s order, a large one uploaded first', async () => {
    const bridge = bridgeWindow();
    const release = bridge.hold('/.bridge/upload/token-1/1/1');
    bridge.call(1, 'abcdefghij'); // over 8 characters: uploaded as abcd, efgh, ij
    bridge.call(2, 'small');
    bridge.piece(3, 'in ');
    bridge.call(4, 'between');
    bridge.lastPiece(3, 'two'); // a call in pieces takes its turn at its last piece
    await settle();
    expect(bridge.texts()).toEqual([]); // the second call waits for the first's upload
    release();
    await settle();
    expect(bridge.texts()).toEqual(['#1', 'small', 'between', 'in two']);
    expect(bridge.uploads.get('1')).toEqual(['abcd', 'efgh', 'ij']);
  });

  it('uploads the pieces cut at the piece size, never inside a surrogate pair, and small ones joined', async () => {
    const cases: { pieces: string[]; uploaded: string[] }[] = [
      { pieces: ['abcdefghi'], uploaded: ['abcd', 'efgh', 'i'] },
      { pieces: ['ab', 'cd', 'ef', 'gh', 'i'], uploaded: ['abcd', 'efgh', 'i'] }, // small pieces joined
      { pieces: ['ab', 'cdef', 'ghi'], uploaded: ['ab', 'cdef', 'ghi'] }, // one that fits is not cut to fill another
      { pieces: ['abc😀defgh'], uploaded: ['abc', '😀de', 'fgh'] }, // the pair stays whole
      { pieces: ['abc', '😀defgh'], uploaded: ['abc', '😀de', 'fgh'] },
      { pieces: ['abcdefgh', 'i'], uploaded: ['abcd', 'efgh', 'i'] },
      { pieces: ['abcdefghijkl', ''], uploaded: ['abcd', 'efgh', 'ijkl'] }, // no empty piece at the end
    ];
    for (const [index, { pieces, uploaded }] of cases.entries()) {
      const bridge = bridgeWindow();
      for (const text of pieces.slice(0, -1)) bridge.piece(7, text);
      bridge.lastPiece(7, pieces[pieces.length - 1]);
      await settle(10);
      expect(bridge.texts(), `case ${index}`).toEqual(['#7']);
      expect(bridge.uploads.get('7'), `case ${index}`).toEqual(uploaded);
      expect(bridge.uploads.get('7')?.join(''), `case ${index}`).toBe(pieces.join(''));
    }
  });

  it('gives the answers to the page in the handler\'s order, a large one read in its turn', async () => {
    const bridge = bridgeWindow({ largeMessageChars: 64 });
    bridge.call(1, 'first');
    bridge.call(2, 'second');
    bridge.call(3, 'third');
    bridge.piece(4, '{"cmd":');
    bridge.lastPiece(4, '"export"}');
    await settle();
    expect(bridge.texts()).toEqual(['first', 'second', 'third', '{"cmd":"export"}']);
    bridge.answers.set('k-1', ['{"big":', '"answer"}']);
    bridge.answers.set('k-2', ['one ', 'two']);
    const release = bridge.hold('/.bridge/answer/k-1/1');
    bridge.received[1].answer.resolve('#k-1:2');
    bridge.received[0].answer.resolve('"a"');
    bridge.received[3].answer.resolve('#k-2:2');
    bridge.received[2].answer.reject(new Error('Command third not found'));
    await settle();
    expect(bridge.replies()).toEqual([]); // the first answer waits for the large one's last piece
    release();
    await settle();
    expect(bridge.replies()).toEqual([
      '2:{"big":"answer"}',
      '1:"a"',
      '4+one ',
      '4+two',
      '4:',
      '3:!Command third not found',
    ]);
  });

  it('refuses a call whose upload is refused, with the reason, and goes on with the next', async () => {
    const bridge = bridgeWindow();
    bridge.refusals.set('5', 'the message is larger than the 256 MiB a call may carry');
    bridge.call(5, 'far too long a message');
    bridge.call(6, 'next');
    await settle(10);
    expect(bridge.texts()).toEqual(['next']);
    expect(bridge.replies()).toEqual(['5:!the message is larger than the 256 MiB a call may carry']);
  });

  it('settles the hand-over once every call posted before it is in the handler\'s hands', async () => {
    const bridge = bridgeWindow();
    const handOver = () => {
      const mark = { settled: false };
      void bridge.win.__varnoHandedOver!().then(() => (mark.settled = true));
      return mark;
    };

    const idle = handOver();
    await settle();
    expect(idle.settled).toBe(true);

    // A call still posting its pieces counts from its first piece, until its upload is done.
    bridge.piece(1, 'the export, ');
    const whilePosting = handOver();
    await settle();
    expect(whilePosting.settled).toBe(false);
    const release = bridge.hold('/.bridge/upload/token-1/1/1');
    bridge.lastPiece(1, 'its last piece');
    await settle();
    expect(whilePosting.settled).toBe(false);
    release();
    await settle();
    expect(whilePosting.settled).toBe(true);
    expect(bridge.texts()).toEqual(['#1']);

    // Neither a call posted after the mark nor the answers are waited for.
    bridge.hold('/.bridge/upload/token-1/3/0');
    const beforeLater = handOver();
    bridge.call(3, 'a large call after the mark');
    await settle();
    expect(beforeLater.settled).toBe(true);
    expect(bridge.texts()).toEqual(['#1']);
  });

  it('takes only calls the window posted to itself, in the top frame of the application\'s page', async () => {
    const bridge = bridgeWindow();
    const forged = { varno: 'call', id: 2, text: 'forged' };
    bridge.dispatch({ data: forged, source: bridge.win, isTrusted: false }); // dispatched by a script
    bridge.dispatch({ data: forged, source: {}, isTrusted: true }); // posted by another window
    bridge.call(1, 'posted');
    await settle();
    expect(bridge.texts()).toEqual(['posted']);

    for (const place of [{ top: {} }, { location: { protocol: 'https:', host: 'localhost' } }]) {
      const elsewhere = bridgeWindow({}, place);
      elsewhere.call(1, 'posted');
      await settle();
      expect(elsewhere.texts()).toEqual([]);
      expect(elsewhere.win.__varnoHandedOver).toBeUndefined();
    }
  });
});
