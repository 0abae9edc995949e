// The backend's events with their payloads; a listener gets the payload only.
import { listen, type UnlistenFn } from './bridge';
import type { DownloadProgress } from './models';

export interface EventPayloads {
  'ai-model-ready': null;
  'ai-model-error': string; // the failure code, possibly empty
  'ai-model-unloaded': null;
  'ai-chunk': string; // a piece of generated text
  'ai-done': null;
  'ai-error': string; // a code: "not_ready", "empty_sys", "ensure_sys_failed", ...
  'data-primed': number; // tokens of the cached data state
  'model-download-progress': DownloadProgress;
}

export type EventName = keyof EventPayloads;

// Resolves once the backend has registered the listener, with the function that releases it.
export function onEvent<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Promise<UnlistenFn> {
  return listen<EventPayloads[E]>(event, (backendEvent) => handler(backendEvent.payload));
}
