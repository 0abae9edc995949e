// A long list drawn a slice a frame: the rows that fill the screen at once, then each frame as
// many more as keep the frame near FRAME_MS (never fewer than the first slice, so that a busy
// machine still sees the list complete), so that showing the list costs what the screen shows and
// no frame builds the whole list. Made during a component's set-up: `key` names the list (a
// list of another key starts again from its first slice), `total` is its length and `height`
// guesses the height of its row at an index, which sizes the first slice.
const FRAME_MS = 50;
const NONE = Symbol('no list');

export function slices(key: () => unknown, total: () => number, height: (index: number) => number): { readonly count: number } {
  // The rows that reach the bottom of the screen, and one more.
  const first = () => {
    let count = 0;
    for (let top = 0; top < window.innerHeight && count < total(); count += 1) top += height(count);
    return count + 1;
  };
  let drawn = $state<{ key: unknown; count: number }>({ key: NONE, count: 0 });
  const count = $derived(drawn.key === key() ? drawn.count : first());
  let slice = 0;
  let sliceAt = 0;
  $effect(() => {
    if (count >= total()) return;
    const list = key();
    const from = count;
    const frame = requestAnimationFrame((now) => {
      // The time since the last slice's frame began is what drawing that slice took.
      const took = now - sliceAt;
      slice = slice === 0 ? first() : Math.max(first(), Math.min(slice * 2, Math.round((slice * FRAME_MS) / took)));
      sliceAt = now;
      drawn = { key: list, count: from + slice };
    });
    return () => cancelAnimationFrame(frame);
  });
  return {
    get count() {
      return count;
    },
  };
}
