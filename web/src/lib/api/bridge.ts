// The page's only door to the backend.
//
// Commands: the page posts JSON text {"cmd": name, "args": {...}} to the script message handler
// "varno" (window.webkit.messageHandlers.varno, registered with reply). The reply is the command's
// result as JSON text; a rejection carries the error text. Only text crosses the bridge: the web
// view's object conversion drops and reorders keys.
//
// Events: the backend calls window.__varnoEvent(name, payloadJsonText) for every event. listen()
// keeps the handler here under a callback id and registers it with the backend through
// "plugin:event|listen" {event, target: {kind: "Any"}, handler: id}, which answers the listener's
// id; the returned function drops the handler and sends "plugin:event|unlisten" {event, eventId}.
//
// Links: open_external sends "plugin:shell|open" {path}; the backend opens http, https, mailto
// and tel addresses in the system's handler.

import { rejectionText } from '$lib/errors';

export const MESSAGE_HANDLER = 'varno';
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

interface MessageHandler {
  postMessage(text: string): Promise<unknown>;
}

function messageHandler(): MessageHandler | undefined {
  const w = globalThis as unknown as {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  };
  return w.webkit?.messageHandlers?.[MESSAGE_HANDLER];
}


const webkitTransport: Transport = async (cmd, args) => {
  const handler = messageHandler();
  if (!handler) throw `Command ${cmd} not found`;
  let reply: unknown;
  try {
    reply = await handler.postMessage(JSON.stringify({ cmd, args }));
  } catch (error) {
    throw rejectionText(error, String(error));
  }
  if (typeof reply !== 'string' || reply === '') return null;
  return JSON.parse(reply);
};

let transport: Transport = webkitTransport;

// Tests replace the message handler with a scripted backend.
export function setTransport(next: Transport | null): void {
  transport = next ?? webkitTransport;
}

// Resolves with the command's JSON result; rejects with the error text.
export async function invoke<T>(cmd: string, args: Args = {}): Promise<T> {
  try {
    return (await transport(cmd, args)) as T;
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
