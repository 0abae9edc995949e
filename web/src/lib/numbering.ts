// Numbering and ordering of chapters and paragraphs.
import type { OrderUpdate } from '$lib/api';

// The number after the highest one in use (1 for an empty list). Counting the items instead
// would reuse a number after a deletion left a gap.
export function nextNumber<T>(items: T[], numberOf: (item: T) => number): number {
  let highest = 0;
  for (const item of items) highest = Math.max(highest, numberOf(item) || 0);
  return highest + 1;
}

// [position, id] pairs, positions from 1 in the given order.
export function orderPairs(items: { id: number }[]): OrderUpdate[] {
  return items.map((item, index) => [index + 1, item.id]);
}

// Moves the item at `from` to the index `to` (its target's former index).
export function moveItem<T>(items: T[], from: number, to: number): T[] {
  if (from < 0 || from >= items.length || to < 0 || to >= items.length || from === to) return items;
  const next = [...items];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// Paragraphs numbered by their positions in the list, 1, 2, 3 …
export function renumberByPosition<T extends { paragraph_number: number }>(items: T[]): T[] {
  return items.map((item, index) =>
    item.paragraph_number === index + 1 ? item : { ...item, paragraph_number: index + 1 },
  );
}
