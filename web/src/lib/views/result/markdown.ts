// The assistant's answers as page elements, built piece by piece while they stream in, with the
// incremental renderer `streaming-markdown`. Its own renderer is used for every element but three:
// links get an address only when it is http, https or mailto; an image becomes a link showing its
// alternative text, so nothing is fetched; a code block's language becomes a data attribute
// instead of a class. Text is always added as text: a run between two elements is one text node,
// grown as its pieces arrive, because the engine shapes each text node on its own and letters in
// two nodes would not join.
import * as smd from 'streaming-markdown';

const LINK_SCHEMES = ['http:', 'https:', 'mailto:'];

// The address when it may be opened in the system browser, otherwise null.
export function safeAddress(address: string): string | null {
  const trimmed = address.trim();
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  return LINK_SCHEMES.includes(url.protocol) ? trimmed : null;
}

type Data = smd.Default_Renderer_Data;

function addToken(data: Data, type: smd.Token): void {
  if (type !== smd.Token.Image) {
    smd.default_add_token(data, type);
    return;
  }
  const link = document.createElement('a');
  link.className = 'md-image';
  data.nodes[++data.index] = data.nodes[data.index - 1].appendChild(link);
}

function addText(data: Data, text: string): void {
  const node = data.nodes[data.index];
  const last = node.lastChild;
  if (last instanceof Text) last.appendData(text);
  else node.appendChild(document.createTextNode(text));
}

function setAttr(data: Data, type: smd.Attr, value: string): void {
  const node = data.nodes[data.index];
  switch (type) {
    case smd.Attr.Href:
    case smd.Attr.Src: {
      const address = safeAddress(value);
      if (address !== null) node.setAttribute('href', address);
      // An image without alternative text shows its address.
      if (type === smd.Attr.Src && node.textContent === '') node.textContent = value;
      return;
    }
    case smd.Attr.Lang:
      node.dataset.lang = value;
      return;
    default:
      smd.default_set_attr(data, type, value);
  }
}

export interface MarkdownParser {
  write(text: string): void;
  end(): void;
}

export function markdownParser(root: HTMLElement): MarkdownParser {
  const renderer = smd.default_renderer(root);
  renderer.add_token = addToken;
  renderer.add_text = addText;
  renderer.set_attr = setAttr;
  const parser = smd.parser(renderer);
  return {
    write: (text) => smd.parser_write(parser, text),
    end: () => smd.parser_end(parser),
  };
}

// Feeds a growing text to a parser rendering into `root`: only what was not fed yet goes in; a
// shorter text is a new answer and starts over; a complete text ends the parser.
export class MarkdownFeed {
  #root: HTMLElement;
  #parser: MarkdownParser | null = null;
  #fed = 0;

  constructor(root: HTMLElement) {
    this.#root = root;
  }

  update(text: string, complete: boolean): void {
    if (text.length < this.#fed) {
      this.#root.replaceChildren();
      this.#parser = null;
      this.#fed = 0;
    }
    if (text !== '' && this.#parser === null && !(complete && this.#fed === text.length)) {
      this.#parser = markdownParser(this.#root);
    }
    if (this.#parser && text.length > this.#fed) {
      this.#parser.write(text.slice(this.#fed));
      this.#fed = text.length;
    }
    if (complete && this.#parser) {
      this.#parser.end();
      this.#parser = null;
    }
  }
}
