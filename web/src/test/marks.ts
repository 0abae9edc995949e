// The stretches of text under `root` that the highlight `name` marks, in document order.
import type { MarkName } from '$lib/marks';

export function markedTexts(root: Node, name: MarkName): string[] {
  const ranges = [...(CSS.highlights.get(name) ?? [])].filter((range): range is Range => range instanceof Range && root.contains(range.startContainer));
  ranges.sort((a, b) => a.compareBoundaryPoints(Range.START_TO_START, b));
  return ranges.map((range) => range.toString());
}
