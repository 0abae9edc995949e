// The thinking line: what stands in a result area until the first piece of the answer arrives.
// It shows a random word, then every 1600 ms types the next text over the shown one: the
// action's phrases in order, then random words, never the same random word twice in a row
// (unless there is only one).

export interface ThinkingFrame {
  before: string; // the text before the cursor (all of it when there is no cursor)
  after: string;
  cursor: boolean;
}

export interface ThinkingClock {
  wait(ms: number): Promise<void>;
  random(): number; // in [0, 1)
}

export const realClock: ThinkingClock = {
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  random: Math.random,
};

export const PAUSE_MS = 1600;
export const KEY_MS = 85;

// Runs one cycle until `alive()` turns false; it stops at its next wait. With no words it shows
// nothing and schedules nothing.
export async function runThinking(
  words: readonly string[],
  phrases: readonly string[],
  show: (frame: ThinkingFrame) => void,
  alive: () => boolean,
  clock: ThinkingClock = realClock,
): Promise<void> {
  if (words.length === 0) return;
  const queue = [...phrases];
  const pick = () => Math.min(words.length - 1, Math.floor(clock.random() * words.length));
  let previous = pick();
  let shown = words[previous] + '...';
  show({ before: shown, after: '', cursor: false });
  const pause = async (ms: number) => {
    await clock.wait(ms);
    return alive();
  };
  for (;;) {
    if (!(await pause(PAUSE_MS))) return;
    let next: string;
    const phrase = queue.shift();
    if (phrase !== undefined) {
      next = phrase + '...';
    } else {
      let index = pick();
      if (index === previous) index = (index + 1) % words.length;
      previous = index;
      next = words[index] + '...';
    }
    for (let i = 0; i < next.length; i++) {
      show({ before: next.slice(0, i + 1), after: shown.slice(i + 1), cursor: true });
      if (!(await pause(KEY_MS))) return;
    }
    for (let rest = shown.slice(next.length); rest.length > 0; ) {
      rest = rest.slice(0, -1);
      show({ before: next, after: rest, cursor: true });
      if (!(await pause(KEY_MS))) return;
    }
    shown = next;
    show({ before: next, after: '', cursor: false });
  }
}
