// Every test starts with empty local storage.
import { beforeEach } from 'vitest';

beforeEach(() => {
  localStorage.clear();
});

// jsdom has no Web Animations; transitions only need an animation object that finishes.
if (!Element.prototype.animate) {
  Element.prototype.animate = function () {
    const animation = { onfinish: null as null | (() => void), cancel() {}, finished: Promise.resolve(), currentTime: 0, play() {}, pause() {} };
    setTimeout(() => animation.onfinish?.(), 0);
    return animation as unknown as Animation;
  };
}

// jsdom has no CSS Custom Highlight API: named sets of ranges stand in for it (test/marks.ts
// reads them).
if (typeof globalThis.Highlight === 'undefined') {
  class StandInHighlight extends Set<AbstractRange> {}
  Object.assign(globalThis, { Highlight: StandInHighlight });
  const css = (globalThis.CSS ?? {}) as typeof CSS;
  Object.assign(css, { highlights: new Map<string, Highlight>() });
  Object.assign(globalThis, { CSS: css });
}
