// Cutting the notes that an assessment reads to what fits the model's room.

export const BUDGET_ROOM = 4000;

// A text's estimated tokens: a third of its characters, rounded up.
export const estimateTokens = (text: string): number => Math.ceil(Array.from(text).length / 3);

// Keeps the whole list when it fits (or has at most two texts); otherwise the first and the last
// text and, walked in a random order, every middle text that still fits the room they leave.
// The kept texts stay in the list's order.
export function cutToBudget(texts: string[], room = BUDGET_ROOM, random: () => number = Math.random): string[] {
  const estimates = texts.map(estimateTokens);
  if (texts.length <= 2 || estimates.reduce((sum, value) => sum + value, 0) <= room) return [...texts];
  const last = texts.length - 1;
  let left = room - estimates[0] - estimates[last];
  const order = Array.from({ length: last - 1 }, (_, index) => index + 1);
  for (let i = order.length - 1; i >= 1; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [order[i], order[j]] = [order[j], order[i]];
  }
  const taken = new Set<number>();
  for (const position of order) {
    if (estimates[position] > left) continue;
    taken.add(position);
    left -= estimates[position];
  }
  return texts.filter((_, index) => index === 0 || index === last || taken.has(index));
}

// "1. first\n\n2. second": each text trimmed, numbered from 1, one blank line between items.
export const numbered = (texts: string[]): string => texts.map((text, index) => `${index + 1}. ${text.trim()}`).join('\n\n');
