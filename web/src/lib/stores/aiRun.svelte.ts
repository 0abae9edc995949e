// One streamed answer of the assistant, as a small state machine:
// idle → start → loading → first chunk → streaming → "ai-done" → done;
// from loading or streaming: "ai-error" or a rejected request → error, cancel → cancelled;
// from any state a new start returns to loading with an empty result.
import { api, isAiErrorCode, type AiErrorCode, type AiRequest } from '$lib/api';
import { aiTickets, type Ticket, type TicketQueue } from './aiTickets';

export type AiRunStatus = 'idle' | 'loading' | 'streaming' | 'done' | 'error' | 'cancelled';
// The code the backend ended the request with; 'error' for a rejected request or an unknown code.
export type AiErrorType = '' | AiErrorCode | 'error';

export class AiRun {
  result = $state('');
  status = $state<AiRunStatus>('idle');
  errorType = $state<AiErrorType>('');
  action = $state('');
  busy = $derived(this.status === 'loading' || this.status === 'streaming');

  #request: AiRequest | null = null;
  #ticket: Ticket | null = null;
  #queue: TicketQueue;

  constructor(queue: TicketQueue = aiTickets) {
    this.#queue = queue;
  }

  start(request: AiRequest): void {
    this.#drop();
    this.#request = request;
    this.action = request.action;
    this.result = '';
    this.errorType = '';
    this.status = 'loading';
    this.#ticket = this.#queue.submit(() => api.aiInfer(request), {
      chunk: (text) => {
        this.result += text;
        this.status = 'streaming';
      },
      end: (terminal) => {
        if (terminal.event === 'ai-error') {
          this.errorType = isAiErrorCode(terminal.code) ? terminal.code : 'error';
          this.status = 'error';
        } else {
          this.status = 'done';
        }
      },
      rejected: () => {
        this.errorType = 'error';
        this.status = 'error';
      },
    });
  }

  retry(): void {
    if (this.#request) this.start(this.#request);
  }

  // Ends the run as cancelled; what had arrived stays in `result`.
  cancel(): void {
    const wasBusy = this.busy;
    this.#drop();
    if (wasBusy) this.status = 'cancelled';
  }

  // Lets go of the current request. The cancel command (api.aiCancel) goes out only while the
  // request is open in the backend: it cancels every answer accepted before it, so sent later it
  // would stop another view's answer.
  #drop(): void {
    const ticket = this.#ticket;
    this.#ticket = null;
    if (!ticket || ticket.settled) return;
    ticket.cancel();
    if (ticket.sent) api.aiCancel().catch(() => {});
  }
}
