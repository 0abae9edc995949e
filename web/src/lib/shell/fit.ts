// How many tabs, in order, fit in `available` pixels. When not all of them fit, room is kept for
// the button of the menu that holds the rest.
export function fittingTabs(widths: number[], available: number, moreWidth: number, gap = 0): number {
  const total = widths.reduce((sum, width, index) => sum + width + (index > 0 ? gap : 0), 0);
  if (total <= available) return widths.length;
  let used = moreWidth;
  let count = 0;
  for (const width of widths) {
    if (used + gap + width > available) break;
    used += gap + width;
    count++;
  }
  return count;
}

// Where the context menu of `size` goes for a right click at `pointer`: at the pointer, opening
// toward the interface's start side (to its left in Arabic), and kept 4 px inside every edge of
// the `window`.
export function menuPlace(
  pointer: { x: number; y: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
  rtl: boolean,
): { x: number; y: number } {
  const margin = 4;
  const within = (wanted: number, length: number, room: number) => Math.max(margin, Math.min(wanted, room - length - margin));
  return { x: within(rtl ? pointer.x - size.width : pointer.x, size.width, window.width), y: within(pointer.y, size.height, window.height) };
}
