// An action: runs `callback` whenever the element's scrolling area (its nearest ancestor that
// scrolls, usually the main area) is scrolled to within 200 px of its end.
export const NEAR_END_PX = 200;

function scrollingArea(node: HTMLElement): HTMLElement {
  for (let element = node.parentElement; element; element = element.parentElement) {
    const overflow = getComputedStyle(element).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return element;
  }
  return document.documentElement;
}

export function nearEnd(node: HTMLElement, callback: () => void) {
  const area = scrollingArea(node);
  const check = () => {
    if (area.scrollHeight - area.scrollTop - area.clientHeight <= NEAR_END_PX) callback();
  };
  area.addEventListener('scroll', check, { passive: true });
  return { destroy: () => area.removeEventListener('scroll', check) };
}
