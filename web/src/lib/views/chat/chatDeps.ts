// The conversation wired to the page: the command client, the model status, the interface
// language and the assistant's answers.
import { api, onEvent, type AiRequest, type UnlistenFn } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import { ChatSession, type AskHandle, type AskHandlers } from './chatSession.svelte';

// Asks the assistant for one answer, its events taken while it runs.
function ask(request: AiRequest, handlers: AskHandlers): AskHandle {
  let open = true;
  const releases: Promise<UnlistenFn>[] = [];
  const release = () => {
    open = false;
    for (const pending of releases) void pending.then((unlisten) => unlisten());
  };
  void (async () => {
    releases.push(onEvent('ai-chunk', (text) => open && handlers.chunk(text)));
    releases.push(onEvent('ai-done', () => open && (release(), handlers.done())));
    releases.push(onEvent('ai-error', (code) => open && (release(), handlers.error(code))));
    await Promise.all(releases);
    if (!open) return;
    api.aiInfer(request).catch(() => open && (release(), handlers.rejected()));
  })();
  return {
    cancel: () => {
      if (!open) return;
      release();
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
