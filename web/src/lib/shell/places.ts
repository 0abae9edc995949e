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

// Where the places are kept beyond the page's life (restart.svelte.ts): the keeper starts with
// `places` and hands every change to `keep`, the latest place last.
export interface KeptPlaces {
  places: [string, Place][];
  keep(places: [string, Place][]): void;
}

const ROW = '[data-place]';
// How long a return waits for its row to be rendered (a list that loads after the view shows, a
// long chapter drawn in slices).
const WAIT_MS = 30000;
// Frames in a row, with nothing drawn in the area, that leave the row where it was put before the
// place counts as settled.
const STILL_FRAMES = 3;
// What the author does to move on their own.
const STOPS = ['wheel', 'keydown', 'pointerdown'] as const;

export class PlaceKeeper {
  private places = new Map<string, Place>();
  private touched: string | null = null;
  private pending: (() => void) | null = null;
  private key: string | null = null;
  // While a place is put back: its row, the scroll offset the keeper left the area at and the
  // height of what the area held then.
  private anchor: string | null = null;
  private left = 0;
  private leftHeight = 0;

  constructor(
    readonly area: HTMLElement,
    private readonly kept?: KeptPlaces,
  ) {
    for (const [key, place] of kept?.places ?? []) this.places.set(key, place);
  }

  // The row the author acted on; it is the place while it stays in sight.
  touch(target: EventTarget | null): void {
    const row = target instanceof Element ? target.closest<HTMLElement>(ROW) : null;
    if (row && this.area.contains(row)) {
      this.touched = row.dataset.place ?? null;
      this.record();
    }
  }

  // Called on every scroll of the area and after a touch. A move that the keeper did not make
  // ends the putting back: the place is where that move left the area.
  record(): void {
    if (this.key === null) return;
    if (this.pending) {
      if (!this.movedByOthers()) return;
      this.cancel();
    }
    this.keep(this.key, this.read());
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
    // around it still moves it (slices drawn later, rows laid out only once they come near the
    // screen). It is settled when it stayed for a few frames with nothing drawn meanwhile, also
    // where the area cannot scroll as far as the place wants (at its top or end).
    let still = 0;
    let frame = 0;
    let drawn = false;
    const step = () => {
      frame = 0;
      if (this.movedByOthers()) {
        this.record();
        return;
      }
      const moved = this.restore(place);
      this.leave();
      if (moved === null) return; // the observer calls again when something is drawn
      still = moved || drawn ? 0 : still + 1;
      drawn = false;
      if (still >= STILL_FRAMES) this.cancel();
      else frame = requestAnimationFrame(step);
    };
    const observer = new MutationObserver(() => {
      drawn = true;
      if (frame === 0) step();
    });
    const timer = setTimeout(() => this.cancel(), WAIT_MS);
    const stop = () => this.cancel();
    for (const type of STOPS) this.area.addEventListener(type, stop, { once: true });
    observer.observe(this.area, { childList: true, subtree: true });
    this.anchor = place.anchor;
    this.leave();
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

  // Puts the row at its distance: null while the row is not there, else whether the area moved.
  // A scroll the area cannot make leaves it where it is, which is as near as it gets.
  private restore(place: Place): boolean | null {
    const row = this.row(place.anchor);
    if (!row) return null;
    this.touched = place.anchor;
    const off = this.top(row) - place.offset;
    if (Math.abs(off) < 1) return false;
    const before = this.area.scrollTop;
    this.area.scrollTop = before + off;
    return Math.abs(this.area.scrollTop - before) >= 1;
  }

  private leave(): void {
    this.left = this.area.scrollTop;
    this.leftHeight = this.area.scrollHeight;
  }

  // Whether, while a place is put back, the area stands elsewhere than the keeper left it: moved
  // by the author, the program or the find bar. The engine's own shifts are no such move: pulling
  // the area back when what is drawn got shorter, or holding what is in sight while rows around
  // it are laid out (the row stays in sight then).
  private movedByOthers(): boolean {
    if (!this.pending) return false;
    const now = this.area.scrollTop;
    if (Math.abs(now - this.left) < 1) return false;
    const end = Math.max(0, this.area.scrollHeight - this.area.clientHeight);
    if (now < this.left && Math.abs(now - end) < 1) return false;
    if (this.area.scrollHeight === this.leftHeight) return true;
    const row = this.row(this.anchor);
    return !row || this.top(row) + row.offsetHeight <= 0 || this.top(row) >= this.area.clientHeight;
  }

  // The latest place goes last: kept beyond the page, the places of the views shown last count.
  private keep(key: string, place: Place): void {
    this.places.delete(key);
    this.places.set(key, place);
    this.kept?.keep([...this.places]);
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
