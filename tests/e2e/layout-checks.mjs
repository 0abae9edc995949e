// Checks of what the window draws, run inside the page: the contrast of every text against what
// it is drawn on, text that overlaps other text or a control, boxes that leave the window or make
// it scroll sideways, and text cut off without an ellipsis. Each returns a list of findings
// (empty when all is well) that names the text, so a failed assertion says what to look at.
import { script } from './flows.mjs';

// Shared by the checks: colours as the engine reports them, composited as it paints them.
const COMMON = String.raw`
  const parse = (text) => {
    let m = /rgba?\(([^)]+)\)/.exec(text);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [r, g, b, a];
    }
    m = /color\(srgb ([^)]+)\)/.exec(text);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
      return [r * 255, g * 255, b * 255, a];
    }
    return [0, 0, 0, 0];
  };
  const over = (top, bottom) => {
    const a = top[3] + bottom[3] * (1 - top[3]);
    if (a === 0) return [0, 0, 0, 0];
    return [0, 1, 2].map((i) => (top[i] * top[3] + bottom[i] * bottom[3] * (1 - top[3])) / a).concat(a);
  };
  const mix = (color, base, share) => [0, 1, 2].map((i) => color[i] * share + base[i] * (1 - share)).concat(1);
  const luminance = ([r, g, b]) => {
    const c = (v) => (v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    return 0.2126 * c(r) + 0.7152 * c(g) + 0.0722 * c(b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const hex = (c) => '#' + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
  const chain = (element) => {
    const nodes = [];
    for (let node = element; node instanceof Element; node = node.parentElement) nodes.unshift(node);
    return nodes;
  };
  // A control that cannot be used carries no contrast requirement, nor does what is not drawn.
  const exempt = (element) => element.closest('button:disabled, input:disabled, select:disabled, textarea:disabled, [aria-disabled="true"], [aria-hidden="true"], .locked');
  const shown = (element) => {
    let opacity = 1;
    for (const node of chain(element)) {
      const style = getComputedStyle(node);
      if (style.display === 'none') return false;
      opacity *= Number(style.opacity);
    }
    return opacity > 0.05 && getComputedStyle(element).visibility === 'visible';
  };
  // The colours a text of this element is painted in, and the colour beneath it.
  const painted = (element, colour) => {
    let bg = [255, 255, 255, 1];
    const groups = [];
    for (const node of chain(element)) {
      const style = getComputedStyle(node);
      const opacity = Number(style.opacity);
      if (opacity < 1) groups.push([opacity, bg]);
      bg = over(parse(style.backgroundColor), bg);
    }
    let fg = over(parse(colour ?? getComputedStyle(element).color), bg);
    for (const [opacity, base] of groups.reverse()) {
      fg = mix(fg, base, opacity);
      bg = mix(bg, base, opacity);
    }
    return [fg, bg];
  };
  const label = (element, text) => (element.className && typeof element.className === 'string' ? element.tagName.toLowerCase() + '.' + element.className.split(' ')[0] : element.tagName.toLowerCase()) + ' "' + text.trim().slice(0, 40) + '"';
  // Text drawn in a transparent colour is not seen (the edit page's highlight layer, whose
  // letters only place the marks under the text box's own).
  const texts = (root) => {
    const found = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.data.trim() === '' || !node.parentElement) continue;
      const element = node.parentElement;
      if (['SCRIPT', 'STYLE', 'TITLE', 'OPTION'].includes(element.tagName) || !shown(element)) continue;
      if (parse(getComputedStyle(element).color)[3] === 0) continue;
      found.push([node, element]);
    }
    return found;
  };
  // What of a box is drawn: the box cut by every ancestor that clips what overflows it.
  const visible = (rect, element) => {
    let [left, top, right, bottom] = [rect.left, rect.top, rect.right, rect.bottom];
    for (let node = element; node instanceof Element; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
        const clip = node.getBoundingClientRect();
        const border = (side) => parseFloat(style['border' + side + 'Width']) || 0;
        if (style.overflowX !== 'visible') {
          left = Math.max(left, clip.left + border('Left'));
          right = Math.min(right, clip.right - border('Right'));
        }
        if (style.overflowY !== 'visible') {
          top = Math.max(top, clip.top + border('Top'));
          bottom = Math.min(bottom, clip.bottom - border('Bottom'));
        }
      }
      if (style.position === 'fixed') break;
    }
    return right - left > 0.5 && bottom - top > 0.5 ? { left, top, right, bottom } : null;
  };
`;

// Waits until what slides or fades in has arrived: every animation that ends has ended.
// A transition starts on a frame after its element appears: two frames are let pass first.
export async function settled(app) {
  await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  await app.driver.wait(
    () => script(app, 'return document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity || a.playState !== "running")'),
    10000,
    'animations to end',
  );
}

// Every text under `root` (a selector) below `minimum`:1 against what it is drawn on; the
// placeholders of empty fields count as text.
export function contrastFindings(app, root = 'body', minimum = 4.5) {
  return script(
    app,
    COMMON +
      String.raw`
    const [rootSelector, minimum] = arguments;
    const findings = [];
    const check = (element, text, colour) => {
      if (exempt(element)) return;
      const [fg, bg] = painted(element, colour);
      const r = ratio(fg, bg);
      if (r < minimum) findings.push(label(element, text) + ': ' + hex(fg) + ' on ' + hex(bg) + ' = ' + r.toFixed(2));
    };
    for (const root of document.querySelectorAll(rootSelector)) {
      for (const [node, element] of texts(root)) {
        const range = document.createRange();
        range.selectNodeContents(node);
        if ([...range.getClientRects()].some((rect) => visible(rect, element))) check(element, node.data);
      }
      for (const field of root.querySelectorAll('input[placeholder], textarea[placeholder]')) {
        if (field.value !== '' || field.placeholder === '' || !shown(field)) continue;
        check(field, field.placeholder, getComputedStyle(field, '::placeholder').color);
      }
    }
    return findings;`,
    root,
    minimum,
  );
}

// Under `root`: text drawn over other text or over a control it does not belong to; boxes that
// reach out of the window or make a box scroll sideways; text cut off by its box without an
// ellipsis.
export function layoutFindings(app, root = 'body') {
  return script(
    app,
    COMMON +
      String.raw`
    const rootSelector = arguments[0];
    const findings = [];
    const width = document.documentElement.clientWidth;
    if (document.scrollingElement.scrollWidth > width + 1) findings.push('the page scrolls sideways: ' + document.scrollingElement.scrollWidth + ' > ' + width);
    for (const root of document.querySelectorAll(rootSelector)) {
      const pieces = [];
      for (const [node, element] of texts(root)) {
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const rect of range.getClientRects()) {
          const seen = visible(rect, element);
          if (seen) pieces.push({ box: seen, element, what: label(element, node.data) });
        }
      }
      const controls = [...root.querySelectorAll('button, input:not([type=checkbox]):not([type=radio]), select, textarea, .pill, [role=button]')]
        .filter(shown)
        .map((element) => ({ box: visible(element.getBoundingClientRect(), element), element, what: label(element, element.textContent || element.placeholder || '') }))
        .filter((piece) => piece.box);
      // A box laid over the page on purpose (a drawer, a menu, a sticky head with content
      // scrolling under it) is a layer of its own: what lies beneath it is not overlapped.
      const layer = (element) => {
        for (let node = element; node instanceof Element; node = node.parentElement) {
          const position = getComputedStyle(node).position;
          if (position === 'fixed' || position === 'sticky') return node;
        }
        return null;
      };
      for (const piece of [...pieces, ...controls]) piece.layer = layer(piece.element);
      const meets = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
      const related = (a, b) => a.element.contains(b.element) || b.element.contains(a.element) || a.layer !== b.layer;
      for (let i = 0; i < pieces.length; i++) {
        for (let j = i + 1; j < pieces.length; j++) {
          if (pieces[i].element !== pieces[j].element && !related(pieces[i], pieces[j]) && meets(pieces[i].box, pieces[j].box))
            findings.push('text over text: ' + pieces[i].what + ' / ' + pieces[j].what);
        }
        for (const control of controls) {
          if (!related(pieces[i], control) && meets(pieces[i].box, control.box))
            findings.push('text over a control: ' + pieces[i].what + ' / ' + control.what);
        }
      }
      for (const element of root.querySelectorAll('*')) {
        if (!shown(element)) continue;
        const style = getComputedStyle(element);
        const box = element.getBoundingClientRect();
        const seen = box.width > 0 && element.parentElement ? visible(box, element.parentElement) : null;
        if (seen && (seen.right > width + 1 || seen.left < -1) && style.position !== 'fixed')
          findings.push('out of the window: ' + label(element, element.textContent ?? '') + ' ' + Math.round(seen.left) + '..' + Math.round(seen.right));
        const sideways = style.overflowX === 'auto' || style.overflowX === 'scroll';
        if (sideways && element.scrollWidth > element.clientWidth + 1 && element.tagName !== 'PRE' && !element.closest('pre, code, table.markdown'))
          findings.push('scrolls sideways: ' + label(element, '') + ' ' + element.scrollWidth + ' > ' + element.clientWidth);
        const clips = style.overflowX === 'hidden' || style.overflowX === 'clip';
        if (clips && style.textOverflow !== 'ellipsis' && element.scrollWidth > element.clientWidth + 1 && [...element.childNodes].some((n) => n.nodeType === 3 && n.data.trim() !== ''))
          findings.push('text cut off: ' + label(element, element.textContent ?? ''));
      }
    }
    return [...new Set(findings)];`,
    root,
  );
}

// Glyphs of the elements matching `selector` drawn outside their own boxes (an underscore below
// its chip, say, or on its very edge): their text is painted alone in magenta, the window is photographed, and the
// magenta pixels found around each box but not inside it are counted.
export async function inkOutside(app, selector) {
  await script(
    app,
    `const style = document.createElement('style');
     style.id = 'ink-check';
     style.textContent = '* { color: transparent !important; text-shadow: none !important; caret-color: transparent !important; } ' +
       arguments[0] + ', ' + arguments[0] + ' * { color: #ff00ff !important; }';
     document.head.append(style);`,
    selector,
  );
  try {
    await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    const png = await app.shell('screenshot');
    return await app.driver.executeAsyncScript(
      `const [selector, png, done] = arguments;
       const image = new Image();
       image.onload = () => {
         const canvas = document.createElement('canvas');
         canvas.width = image.width;
         canvas.height = image.height;
         const context = canvas.getContext('2d');
         context.drawImage(image, 0, 0);
         const scale = image.width / document.documentElement.clientWidth;
         const found = [];
         for (const element of document.querySelectorAll(selector)) {
           const box = element.getBoundingClientRect();
           const margin = 8;
           const [x0, y0] = [Math.max(0, Math.floor((box.left - margin) * scale)), Math.max(0, Math.floor((box.top - margin) * scale))];
           const [x1, y1] = [Math.min(image.width, Math.ceil((box.right + margin) * scale)), Math.min(image.height, Math.ceil((box.bottom + margin) * scale))];
           if (x1 <= x0 || y1 <= y0) continue;
           const pixels = context.getImageData(x0, y0, x1 - x0, y1 - y0).data;
           let outside = 0;
           for (let y = y0; y < y1; y++) {
             for (let x = x0; x < x1; x++) {
               const i = ((y - y0) * (x1 - x0) + (x - x0)) * 4;
               const magenta = pixels[i] > 150 && pixels[i + 1] < 110 && pixels[i + 2] > 150 && pixels[i] - pixels[i + 1] > 80;
               // The box's outermost pixel rows are partly drawn: ink there sits on the edge, half
               // out of its box.
               const inside = x >= (box.left + 1) * scale && x < (box.right - 1) * scale && y >= (box.top + 1) * scale && y < (box.bottom - 1) * scale;
               if (magenta && !inside) outside++;
             }
           }
           if (outside > 0) found.push(element.textContent.trim() + ': ' + outside + ' pixels outside its box');
         }
         done(found);
       };
       image.onerror = () => done(['the screenshot could not be read']);
       image.src = 'data:image/png;base64,' + png;`,
      selector,
      png,
    );
  } finally {
    await script(app, "document.getElementById('ink-check')?.remove()");
  }
}
