// Routes the assistant's events to the requests they answer. The events carry no request
// identity; the backend ends every accepted request (api.aiInfer, api.primeData) with exactly one
// terminal event ("ai-done", "ai-error" or "data-primed"), in the order it accepted them, and
// sends no chunk of a job after its end. So the page keeps one queue of tickets in the order it
// sent the requests: "ai-chunk" belongs to the ticket at the head, a terminal event ends the head.
//
// A ticket is queued before its command is sent, so that an event that overtakes the command's
// answer still finds it; a rejected command was never accepted, so its ticket leaves the queue.
// A cancelled ticket stays queued as a sink until its terminal event arrives, so that the end of a
// cancelled job never reaches the request after it.
import { onEvent } from '$lib/api';

export type Terminal =
  | { event: 'ai-done' }
  | { event: 'ai-error'; code: string }
  | { event: 'data-primed'; tokens: number };

export interface TicketHandlers {
  chunk?: (text: string) => void;
  end: (terminal: Terminal) => void;
  rejected: (error: string) => void;
}

export class Ticket {
  #handlers: TicketHandlers | null;
  // True once the request is over for its owner: ended, rejected or cancelled.
  settled = false;
  // True once the request was sent (and the ticket queued).
  sent = false;

  constructor(handlers: TicketHandlers) {
    this.#handlers = handlers;
  }

  // The owner hears nothing more; the ticket still waits in the queue for its job's end.
  cancel(): void {
    this.settled = true;
    this.#handlers = null;
  }

  chunk(text: string): void {
    this.#handlers?.chunk?.(text);
  }

  end(terminal: Terminal): void {
    const handlers = this.#handlers;
    this.cancel();
    handlers?.end(terminal);
  }

  reject(error: string): void {
    const handlers = this.#handlers;
    this.cancel();
    handlers?.rejected(error);
  }
}

const TERMINALS = ['ai-done', 'ai-error', 'data-primed'] as const;

export class TicketQueue {
  readonly tickets: Ticket[] = [];
  #listening: Promise<void> | null = null;

  // Registers the page's one listener per event name, once; later calls share the registration.
  listening(): Promise<void> {
    this.#listening ??= (async () => {
      await onEvent('ai-chunk', (payload) => this.#onChunk(payload));
      for (const name of TERMINALS) await onEvent(name, (payload) => this.#onTerminal(name, payload));
    })();
    return this.#listening;
  }

  // Queues a ticket and sends the request with `send`, once the listeners are registered. The
  // ticket is queued and the command sent in the same turn, so tickets keep the order in which the
  // backend receives the commands. A ticket cancelled before that is neither queued nor sent.
  submit(send: () => Promise<unknown>, handlers: TicketHandlers): Ticket {
    const ticket = new Ticket(handlers);
    void this.listening().then(() => {
      if (ticket.settled) return;
      this.tickets.push(ticket);
      ticket.sent = true;
      send().catch((error: unknown) => {
        const index = this.tickets.indexOf(ticket);
        if (index >= 0) this.tickets.splice(index, 1);
        ticket.reject(typeof error === 'string' ? error : String(error));
      });
    });
    return ticket;
  }

  #onChunk(payload: unknown): void {
    const head = this.tickets[0];
    if (!head) return;
    head.chunk(typeof payload === 'string' ? payload : String(payload ?? ''));
  }

  #onTerminal(name: (typeof TERMINALS)[number], payload: unknown): void {
    const head = this.tickets.shift();
    if (!head) return;
    if (name === 'ai-error') head.end({ event: name, code: typeof payload === 'string' ? payload : '' });
    else if (name === 'data-primed') head.end({ event: name, tokens: typeof payload === 'number' ? payload : 0 });
    else head.end({ event: name });
  }
}

// The page's one queue: every assistant request and priming of the page goes through it.
export const aiTickets = new TicketQueue();
