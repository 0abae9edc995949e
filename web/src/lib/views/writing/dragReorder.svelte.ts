// Reordering rows by dragging a handle: the row under the pointer is the target, the list scrolls
// near its edges, and letting go moves the dragged row to the target's place.
import { EdgeScroller, scrollArea } from '$lib/autoscroll';
import { moveItem } from '$lib/numbering';

export interface DragReorderOptions<T extends { id: number }> {
  // The attribute that carries a row's id, e.g. 'data-chapter-id'.
  attribute: string;
  // The element inside the scrolled area.
  area: () => HTMLElement | undefined;
  // The rows in their current order.
  items: () => T[];
  // Called with the rows in their new order once a row was moved.
  reorder: (ordered: T[]) => Promise<void>;
}

export class DragReorder<T extends { id: number }> {
  draggedId = $state<number | null>(null);
  targetId = $state<number | null>(null);
  readonly #options: DragReorderOptions<T>;
  readonly #scroller: EdgeScroller;

  constructor(options: DragReorderOptions<T>) {
    this.#options = options;
    this.#scroller = new EdgeScroller(
      () => {
        const area = options.area();
        return area ? scrollArea(area) : null;
      },
      (x, y) => this.#aim(x, y),
    );
  }

  start(event: PointerEvent, id: number): void {
    event.preventDefault();
    this.draggedId = id;
    this.targetId = null;
  }

  #aim(x: number, y: number): void {
    const attribute = this.#options.attribute;
    const row = document.elementFromPoint(x, y)?.closest<HTMLElement>(`[${attribute}]`);
    const id = row ? Number(row.getAttribute(attribute)) : null;
    this.targetId = id !== null && id !== this.draggedId ? id : null;
  }

  move = (event: PointerEvent): void => {
    if (this.draggedId === null) return;
    this.#aim(event.clientX, event.clientY);
    this.#scroller.move(event.clientX, event.clientY);
  };

  end = async (): Promise<void> => {
    this.#scroller.stop();
    if (this.draggedId === null) return;
    const items = this.#options.items();
    const from = items.findIndex((item) => item.id === this.draggedId);
    const to = items.findIndex((item) => item.id === this.targetId);
    this.draggedId = null;
    this.targetId = null;
    if (from < 0 || to < 0 || from === to) return;
    await this.#options.reorder(moveItem(items, from, to));
  };
}
