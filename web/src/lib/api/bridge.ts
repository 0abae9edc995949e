// The page's only door to the backend.
//
// Commands: the page posts {varno: "call", id, text} to its own window, where text is the JSON
// text {"cmd": name, "args": {...}}. The backend's bridge script (web/bridge/bridge.js), which runs
// in a script world of its own in the top frame only, takes the calls whose source is this window,
// hands them to the handler in the order they were posted, and posts back
// {varno: "reply", id, ok, text | error}: the command's result as JSON text, or the rejection's
// error text. Only text crosses the bridge: the web view's object conversion drops and reorders
// keys. The message handler itself is out of reach of the page and of every frame.
//
// A novel's worth of text crosses in pieces, each its own message, since a posted message is
// copied whole in the task that posts it and in the one that receives it: the page posts
// {varno: "piece", id, text} for each piece of the call but its last, a task apart, then the call
// with the last piece and `pieces: true`; a large answer then comes as {varno: "reply-piece", id,
// text} messages followed by the reply with the rest (webapp/bridge_names.h).
//
// Events: the backend calls window.__varnoEvent(name, payloadJsonText) for every event. listen()
// keeps the handler here under a callback id and registers it with the backend through
// "plugin:event|listen" {event, target: {kind: "Any"}, handler: id}, which answers the listener's
// id; the returned function drops the handler and sends "plugin:event|unlisten" {event, eventId}.
//
// Links: open_external sends "plugin:shell|open" {path}; the backend opens http, https, mailto
// and tel addresses in the system's handler.

import { rejectionText } from '$lib/errors';

export const EVENT_FUNCTION = '__varnoEvent';

export type Args = Record<string, unknown>;
export type Transport = (cmd: string, args: Args) => Promise<unknown>;
export interface BackendEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}
export type EventHandler<T = unknown> = (event: BackendEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

interface Reply {
  varno: 'reply' | 'reply-piece';
  id: number;
  ok: boolean;
  text?: string;
  error?: string;
}

// A call waiting for its answer; `pieces` gathers the pieces of an answer that comes in pieces.
interface Pending {
  resolve: (pieces: string[]) => void;
  reject: (error: string) => void;
  pieces: string[];
}
const pendingCalls = new Map<number, Pending>();
let nextCallId = 1;
let listening = false;

function onReply(event: MessageEvent): void {
  const data = event.data as Partial<Reply> | null;
  if (event.source !== window || !data || typeof data.id !== 'number') return;
  const call = pendingCalls.get(data.id);
  if (!call) return;
  if (data.varno === 'reply-piece') {
    if (typeof data.text === 'string') call.pieces.push(data.text);
    return;
  }
  if (data.varno !== 'reply') return;
  pendingCalls.delete(data.id);
  if (data.ok) call.resolve([...call.pieces, typeof data.text === 'string' ? data.text : 'null']);
  else call.reject(typeof data.error === 'string' ? data.error : 'unknown failure');
}

// The bridge exists only in the application's own page.
function hasBridge(): boolean {
  return globalThis.location?.protocol === 'app:';
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Sends a call's text given in pieces, and resolves with its answer's text in pieces: one piece
// unless the call goes `inPieces` (as a call of more than one piece does) and its answer is large.
async function send(pieces: string[], inPieces = pieces.length > 1): Promise<string[]> {
  if (!listening) {
    window.addEventListener('message', onReply);
    listening = true;
  }
  const id = nextCallId++;
  const answer = new Promise<string[]>((resolve, reject) => pendingCalls.set(id, { resolve, reject, pieces: [] }));
  if (!inPieces) {
    window.postMessage({ varno: 'call', id, text: pieces.join('') }, '/');
    return answer;
  }
  for (const text of pieces.slice(0, -1)) {
    window.postMessage({ varno: 'piece', id, text }, '/');
    await nextTask();
  }
  window.postMessage({ varno: 'call', id, text: pieces[pieces.length - 1], pieces: true }, '/');
  return answer;
}

const post = async (text: string): Promise<string> => (await send([text])).join('');

const webkitTransport: Transport = async (cmd, args) => {
  if (!hasBridge()) throw `Command ${cmd} not found`;
  const reply = await post(JSON.stringify({ cmd, args }));
  if (reply === '') return null;
  return JSON.parse(reply);
};

let transport: Transport = webkitTransport;

// Tests replace the message handler with a scripted backend.
export function setTransport(next: Transport | null): void {
  transport = next ?? webkitTransport;
}

// Questions sent before anyone asks them, by command and arguments: the next `invoke` of the
// same question takes its answer instead of asking again (api/startup.ts).
const early = new Map<string, Promise<unknown>>();
const questionKey = (cmd: string, args: Args) => `${cmd} ${JSON.stringify(args)}`;

export function askEarly(cmd: string, args: Args = {}): void {
  const answer = transport(cmd, args);
  answer.catch(() => {}); // its taker sees the rejection
  early.set(questionKey(cmd, args), answer);
}

// Resolves with the command's JSON result; rejects with the error text.
export async function invoke<T>(cmd: string, args: Args = {}): Promise<T> {
  // Only while questions asked early wait: the key writes the arguments out.
  const key = early.size > 0 ? questionKey(cmd, args) : '';
  const asked = early.get(key);
  early.delete(key);
  try {
    return (await (asked ?? transport(cmd, args))) as T;
  } catch (error) {
    throw rejectionText(error, String(error));
  }
}

// For a novel's worth of text, which no task of the page reads or writes out whole: the answer's
// JSON text in pieces, unread, and a call whose arguments come as JSON text (an object) in pieces.
export async function invokePieces(cmd: string, args: Args = {}): Promise<string[]> {
  try {
    if (transport !== webkitTransport) return [JSON.stringify((await transport(cmd, args)) ?? null)];
    if (!hasBridge()) throw `Command ${cmd} not found`;
    const pieces = await send([JSON.stringify({ cmd, args })], true);
    return pieces.join('') === '' ? ['null'] : pieces;
  } catch (error) {
    throw rejectionText(error, String(error));
  }
}

export async function invokeWithArgsPieces<T>(cmd: string, argsPieces: string[]): Promise<T> {
  try {
    if (transport !== webkitTransport) return (await transport(cmd, JSON.parse(argsPieces.join('')) as Args)) as T;
    if (!hasBridge()) throw `Command ${cmd} not found`;
    const reply = (await send([`{"cmd":${JSON.stringify(cmd)},"args":`, ...argsPieces, '}'])).join('');
    return (reply === '' ? null : JSON.parse(reply)) as T;
  } catch (error) {
    throw rejectionText(error, String(error));
  }
}

const callbacks = new Map<number, { event: string; handler: EventHandler }>();
let nextCallbackId = 1;

// Called by the backend (and by tests) for every event.
export function dispatchEvent(name: string, payloadJson: string | null | undefined): void {
  let payload: unknown = null;
  if (typeof payloadJson === 'string' && payloadJson !== '') {
    try {
      payload = JSON.parse(payloadJson);
    } catch {
      payload = payloadJson;
    }
  }
  for (const [id, entry] of [...callbacks]) {
    if (entry.event !== name) continue;
    try {
      entry.handler({ event: name, id, payload });
    } catch (error) {
      console.error(`event handler for ${name} failed:`, error);
    }
  }
}

(globalThis as Record<string, unknown>)[EVENT_FUNCTION] = dispatchEvent;

export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const callbackId = nextCallbackId++;
  callbacks.set(callbackId, { event, handler: handler as EventHandler });
  let eventId: unknown = callbackId;
  try {
    eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId });
  } catch (error) {
    // The page keeps its handler: events reach it through the event function either way.
    console.warn(`listen ${event}:`, error);
  }
  return async () => {
    callbacks.delete(callbackId);
    try {
      await invoke('plugin:event|unlisten', { event, eventId });
    } catch (error) {
      console.warn(`unlisten ${event}:`, error);
    }
  };
}

export function unlisten(unlistenFn: UnlistenFn): Promise<void> {
  return unlistenFn();
}

export function open_external(address: string): Promise<unknown> {
  return invoke('plugin:shell|open', { path: address });
}
