// While a row is dragged near the top or bottom edge of its scrolling area, the area scrolls, the
// faster the nearer the pointer is to the edge (also beyond it, over the header); after each step
// the row under the still pointer is looked up again.

export const EDGE_ZONE = 60;
// Pixels a frame of 1/60 s at the edge; frames that come slower scroll as much per second.
export const MAX_STEP = 20;
const FRAME_MS = 1000 / 60;

// Pixels to scroll in a frame of 1/60 s for a pointer at `y` in an area from `top` to `bottom`:
// negative upwards, 0 outside the edge zones.
export function edgeStep(y: number, top: number, bottom: number, zone = EDGE_ZONE, max = MAX_STEP): number {
  const depth = y < top + zone ? y - (top + zone) : y > bottom - zone ? y - (bottom - zone) : 0;
  if (depth === 0) return 0;
  return Math.sign(depth) * Math.ceil(max * Math.min(1, Math.abs(depth) / zone));
}

// The nearest ancestor that scrolls vertically.
export function scrollArea(node: Element): HTMLElement | null {
  for (let element = node.parentElement; element; element = element.parentElement) {
    const overflow = getComputedStyle(element).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return element;
  }
  return document.scrollingElement instanceof HTMLElement ? document.scrollingElement : null;
}

export class EdgeScroller {
  private frame = 0;
  private last = 0;
  private x = 0;
  private y = 0;

  // `area` gives the scrolling element; `onstep` runs after each scroll with the pointer's place.
  constructor(
    private area: () => HTMLElement | null,
    private onstep: (x: number, y: number) => void,
  ) {}

  move(x: number, y: number): void {
    this.x = x;
    this.y = y;
    if (this.frame === 0) {
      this.last = performance.now();
      this.frame = requestAnimationFrame(this.tick);
    }
  }

  stop(): void {
    cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  private tick = (now: number) => {
    this.frame = 0;
    const area = this.area();
    if (!area) return;
    const rect = area.getBoundingClientRect();
    const step = edgeStep(this.y, Math.max(rect.top, 0), Math.min(rect.bottom, window.innerHeight));
    if (step === 0) return;
    const frames = Math.min(Math.max((now - this.last) / FRAME_MS, 1), 6);
    this.last = now;
    const before = area.scrollTop;
    area.scrollTop = before + Math.round(step * frames);
    if (area.scrollTop === before) return; // at the end already
    this.onstep(this.x, this.y);
    this.frame = requestAnimationFrame(this.tick);
  };
}
