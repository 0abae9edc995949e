// The conversation wired to the page: the command client, the model status, the interface
// language and the assistant's answers.
import { api, onEvent, type AiRequest, type UnlistenFn } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import { ChatSession, type AskHandle, type AskHandlers } from './chatSession.svelte';

// The events carry no request identity; the backend ends every accepted request with one terminal
// event, in order. A cancelled request keeps its listeners until its end arrives, and the next
// request waits for that, so the end of a cancelled answer never reaches the next one.
let drained: Promise<void> = Promise.resolve();

// Asks the assistant for one answer, its events taken while it runs.
function ask(request: AiRequest, handlers: AskHandlers): AskHandle {
  let open = true;
  let sent = false;
  let ended: () => void = () => {};
  const releases: Promise<UnlistenFn>[] = [];
  const release = () => {
    for (const pending of releases) void pending.then((unlisten) => unlisten());
    ended();
  };
  const end = (after: () => void) => {
    release();
    if (!open) return;
    open = false;
    after();
  };
  void drained.then(async () => {
    if (!open) return;
    releases.push(onEvent('ai-chunk', (text) => open && handlers.chunk(text)));
    releases.push(onEvent('ai-done', () => end(handlers.done)));
    releases.push(onEvent('ai-error', (code) => end(() => handlers.error(code))));
    await Promise.all(releases);
    if (!open) return release();
    sent = true;
    api.aiInfer(request).catch(() => end(handlers.rejected));
  });
  return {
    cancel: () => {
      if (!open) return;
      open = false;
      if (!sent) return release();
      drained = new Promise((resolve) => (ended = resolve));
      api.aiCancel().catch(() => {});
    },
  };
}

export const chatSession = (): ChatSession =>
  new ChatSession({
    ask,
    api,
    modelReady: () => aiStatus.aiModelReady,
    lang: () => i18n.language,
    text: i18n.t,
    now: () => new Date(),
  });
