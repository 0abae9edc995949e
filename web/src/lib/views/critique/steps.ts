// One step of a critique run as an assistant request in the page's ticket queue: the pieces of
// the answer go to the step in the order the backend accepted the requests.
import { api, type AiRequest } from '$lib/api';
import { aiTickets, type TicketQueue } from '$lib/stores/aiTickets';
import type { StepHandle } from '$lib/stores/critiqueRun.svelte';
import type { StepRunner } from './chain';

export function ticketStep(queue: TicketQueue = aiTickets): StepRunner {
  return (request: AiRequest, onChunk: (piece: string) => void): StepHandle => {
    let text = '';
    let settle!: (answer: string | null) => void;
    const done = new Promise<string | null>((resolve) => (settle = resolve));
    const ticket = queue.submit(() => api.aiInfer(request), {
      chunk: (piece) => {
        text += piece;
        onChunk(piece);
      },
      end: (terminal) => settle(terminal.event === 'ai-done' ? text : null),
      rejected: () => settle(null),
    });
    return {
      done,
      // The step fails at once. The backend is asked to cancel only while the request is open
      // there: a cancel ends every answer accepted before it, so the run's job is among them, and
      // sent later it would stop another view's answer.
      cancel: () => {
        if (ticket.settled) return;
        const sent = ticket.sent;
        ticket.cancel();
        settle(null);
        if (sent) api.aiCancel().catch(() => {});
      },
    };
  };
}
