// The conversation wired to the page: the command client, the model status, the interface
// language and the assistant's answers, routed to their requests by the page's ticket queue.
import { api, type AiRequest } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import { aiTickets } from '$lib/stores/aiTickets';
import { ChatSession, type AskHandle, type AskHandlers } from './chatSession.svelte';

// One answer through the ticket queue. As with AiRun, the cancel command goes out only while the
// request is open in the backend: it cancels every answer accepted before it.
export function askAssistant(request: AiRequest, handlers: AskHandlers): AskHandle {
  const ticket = aiTickets.submit(() => api.aiInfer(request), {
    chunk: handlers.chunk,
    end: (terminal) => (terminal.event === 'ai-error' ? handlers.error(terminal.code) : handlers.done()),
    rejected: () => handlers.rejected(),
  });
  return {
    cancel: () => {
      if (ticket.settled) return;
      ticket.cancel();
      if (ticket.sent) api.aiCancel().catch(() => {});
    },
  };
}

export const chatSession = (): ChatSession =>
  new ChatSession({
    ask: askAssistant,
    api,
    modelReady: () => aiStatus.aiModelReady,
    lang: () => i18n.language,
    text: i18n.t,
    now: () => new Date(),
  });
