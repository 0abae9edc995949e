// Keyboard focus for drawers and dialogs: focus moves in when one opens (to `initial`, or the
// first control, unless something inside already took it), Tab and Shift+Tab cycle inside it,
// and focus goes back to where it was when it closes.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.closest('[inert]'));
}

// The last two elements that took the focus: a field inside a drawer may take it (autofocus)
// before the drawer's own action runs, and the opener is then the one before.
let current: HTMLElement | null = null;
let before: HTMLElement | null = null;
if (typeof document !== 'undefined') {
  document.addEventListener(
    'focusin',
    (event) => {
      if (!(event.target instanceof HTMLElement) || event.target === current) return;
      before = current;
      current = event.target;
    },
    true,
  );
}

// Shift+Tab can arrive with the key "Unidentified" (the engine does not name GTK's left tab);
// the key's place still says Tab.
const isTab = (event: KeyboardEvent) => event.key === 'Tab' || event.code === 'Tab';

// The open traps, the innermost last.
const traps: HTMLElement[] = [];

// The focus can be outside the innermost trap without the author moving it: still on the opener
// in the moment before a trap that just opened takes it, or fallen out when the focused control
// is disabled (the chat's send button while an answer streams) or replaced (a panel's "Cancel"
// by its "Close" when the answer ends). A key pressed then belongs to the innermost trap all the
// same: Tab moves into it, and Escape reaches it as if typed inside.
if (typeof document !== 'undefined') {
  document.addEventListener(
    'keydown',
    (event) => {
      const trap = traps.at(-1);
      if (!trap || trap.contains(document.activeElement) || (!isTab(event) && event.key !== 'Escape')) return;
      event.preventDefault();
      event.stopPropagation();
      if (isTab(event)) {
        const items = focusables(trap);
        ((event.shiftKey ? items.at(-1) : items[0]) ?? trap).focus();
      } else {
        trap.focus({ preventScroll: true });
        trap.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
      }
    },
    true,
  );
}

export function trapFocus(node: HTMLElement, initial?: string) {
  traps.push(node);
  const active = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const previous = active && node.contains(active) ? (before && !node.contains(before) ? before : null) : active;
  const frame = requestAnimationFrame(() => {
    if (node.contains(document.activeElement)) return;
    const target = (initial ? node.querySelector<HTMLElement>(initial) : null) ?? focusables(node)[0] ?? node;
    target.focus();
  });

  function onkeydown(event: KeyboardEvent) {
    if (!isTab(event)) return;
    const items = focusables(node);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !node.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !node.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  }

  node.addEventListener('keydown', onkeydown);
  return {
    destroy() {
      cancelAnimationFrame(frame);
      traps.splice(traps.indexOf(node), 1);
      node.removeEventListener('keydown', onkeydown);
      // Back to the control that opened it, unless the author has moved on meanwhile.
      const active = document.activeElement;
      if (previous?.isConnected && (active === null || active === document.body || node.contains(active))) previous.focus();
    },
  };
}
