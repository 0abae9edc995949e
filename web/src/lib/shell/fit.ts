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
