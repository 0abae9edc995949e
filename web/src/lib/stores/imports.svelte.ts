// The imports the page has sent and not yet had answered. The backend writes each import in one
// transaction, so closing the window while one runs throws it away: the close asks first.
export class ImportActivity {
  running = $state(0);
  // Running imports of which a step has already been written (the demo's novel while its data
  // is added): that part is kept whatever the close does.
  partlyKept = $state(0);
  // The question about a running import is on screen.
  asking = $state(false);
  #answer: ((close: boolean) => void) | null = null;

  // Runs one import (its commands sent by `send`), counted while it runs. `send` calls `kept`
  // once a step of it has been written.
  async track<T>(send: (kept: () => void) => Promise<T>): Promise<T> {
    let keptOne = false;
    const kept = () => {
      if (keptOne) return;
      keptOne = true;
      this.partlyKept += 1;
    };
    this.running += 1;
    try {
      return await send(kept);
    } finally {
      this.running -= 1;
      if (keptOne) this.partlyKept -= 1;
      // Nothing is left to lose: a close that waits on the question goes ahead.
      if (this.running === 0) this.#settle(true);
    }
  }

  // The window's close request. Resolves true at once when no import runs; otherwise asks, and
  // resolves true when the author closes anyway or the imports end meanwhile, false when the
  // author stays. A new request replaces the one on screen.
  confirmClose(): Promise<boolean> {
    this.#settle(false);
    if (this.running === 0) return Promise.resolve(true);
    this.asking = true;
    return new Promise((resolve) => {
      this.#answer = resolve;
    });
  }

  answer(close: boolean): void {
    this.#settle(close);
  }

  #settle(close: boolean): void {
    const answer = this.#answer;
    this.#answer = null;
    this.asking = false;
    answer?.(close);
  }
}

export const importActivity = new ImportActivity();
