// The backend's events with their payloads; a listener gets the payload only.
import { listen, type UnlistenFn } from './bridge';
import type { DownloadProgress } from './models';

// The codes an assistant request can end with ("ai-error").
export const AI_ERROR_CODES = [
  'not_ready', // no model loaded
  'empty_sys', // the request builds no system prompt
  'ensure_sys_failed', // the cached system state could not be built
  'prompt_too_long', // the text given does not fit the model's context
  'decode_failed', // the model failed while reading or generating
  'cancelled', // a priming ended by an unload or reload of the model
] as const;
export type AiErrorCode = (typeof AI_ERROR_CODES)[number];

export function isAiErrorCode(code: unknown): code is AiErrorCode {
  return (AI_ERROR_CODES as readonly unknown[]).includes(code);
}

export interface EventPayloads {
  'ai-model-ready': null;
  'ai-model-error': string; // the failure code, possibly empty
  'ai-model-unloaded': null;
  'ai-chunk': string; // a piece of generated text
  'ai-done': null;
  'ai-error': AiErrorCode | string; // one of AI_ERROR_CODES; an older or newer backend may send others
  'data-primed': number; // tokens of the cached data state
  'model-download-progress': DownloadProgress;
}

export type EventName = keyof EventPayloads;

// Resolves once the backend has registered the listener, with the function that releases it.
export function onEvent<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Promise<UnlistenFn> {
  return listen<EventPayloads[E]>(event, (backendEvent) => handler(backendEvent.payload));
}
