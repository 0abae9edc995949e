// Keeps the author's place in the main area per view, so that coming back to a list (from the
// edit page, a search hit, a result) shows it as it was left. Rows of a long list carry
// `data-place="<id>"`; the place is the row the author last clicked or focused while it is in
// sight, else the first row in sight, with its distance from the top of the area. Coming back,
// that row is put at the same distance, whatever changed above or inside it meanwhile. A view
// without such rows gets its scroll offset back.

export interface Place {
  anchor: string | null;
  offset: number;
  scrollTop: number;
}

const ROW = '[data-place]';
// How long a return waits for its row to be rendered (a list that loads after the view shows, a
// long chapter drawn in slices).
const WAIT_MS = 30000;
// Frames in a row that must leave the row where it was put before the place counts as settled.
const STILL_FRAMES = 3;
// What the author does to move on their own.
const STOPS = ['wheel', 'keydown', 'pointerdown'] as const;

export class PlaceKeeper {
  private places = new Map<string, Place>();
  private touched: string | null = null;
  private pending: (() => void) | null = null;
  private key: string | null = null;

  constructor(readonly area: HTMLElement) {}

  // The row the author acted on; it is the place while it stays in sight.
  touch(target: EventTarget | null): void {
    const row = target instanceof Element ? target.closest<HTMLElement>(ROW) : null;
    if (row && this.area.contains(row)) {
      this.touched = row.dataset.place ?? null;
      this.record();
    }
  }

  // Called on every scroll of the area and after a touch.
  record(): void {
    if (this.key === null || this.pending) return;
    this.places.set(this.key, this.read());
  }

  // A new view (or a view with other content) is shown under `key`: put its place back.
  show(key: string): void {
    this.cancel();
    this.key = key;
    this.touched = null;
    const place = this.places.get(key);
    if (!place) {
      this.area.scrollTop = 0;
      return;
    }
    if (place.anchor === null) {
      this.area.scrollTop = place.scrollTop;
      return;
    }
    // The row is put back as soon as it is there, then again each frame while what is drawn
    // around it still moves it (rows drawn later, rows laid out only once they come near the
    // screen), for a while, until the author scrolls on their own.
    let still = 0;
    let frame = 0;
    const step = () => {
      frame = 0;
      if (!this.restore(place)) return;
      observer.disconnect();
      still = this.moved ? 0 : still + 1;
      if (still >= STILL_FRAMES) this.cancel();
      else frame = requestAnimationFrame(step);
    };
    const observer = new MutationObserver(() => {
      if (frame === 0) step();
    });
    const timer = setTimeout(() => this.cancel(), WAIT_MS);
    const stop = () => this.cancel();
    for (const type of STOPS) this.area.addEventListener(type, stop, { once: true });
    observer.observe(this.area, { childList: true, subtree: true });
    this.pending = () => {
      observer.disconnect();
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      for (const type of STOPS) this.area.removeEventListener(type, stop);
    };
    step();
  }

  cancel(): void {
    const pending = this.pending;
    this.pending = null;
    pending?.();
  }

  // Whether the last restore had to move the area.
  private moved = false;

  private restore(place: Place): boolean {
    const row = this.row(place.anchor);
    if (!row) return false;
    const off = this.top(row) - place.offset;
    this.moved = Math.abs(off) >= 1;
    if (this.moved) this.area.scrollTop += off;
    this.touched = place.anchor;
    return true;
  }

  private read(): Place {
    const scrollTop = this.area.scrollTop;
    const height = this.area.clientHeight;
    const touched = this.row(this.touched);
    if (touched && this.top(touched) < height && this.top(touched) + touched.offsetHeight > 0) {
      return { anchor: this.touched, offset: this.top(touched), scrollTop };
    }
    for (const row of this.area.querySelectorAll<HTMLElement>(ROW)) {
      const top = this.top(row);
      if (top + row.offsetHeight > 0) return { anchor: row.dataset.place ?? null, offset: top, scrollTop };
    }
    return { anchor: null, offset: 0, scrollTop };
  }

  private row(anchor: string | null): HTMLElement | null {
    if (anchor === null) return null;
    for (const row of this.area.querySelectorAll<HTMLElement>(ROW)) if (row.dataset.place === anchor) return row;
    return null;
  }

  // The row's distance from the top of the area's visible part.
  private top(row: HTMLElement): number {
    return row.getBoundingClientRect().top - this.area.getBoundingClientRect().top;
  }
}
