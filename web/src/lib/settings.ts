// Product settings: every address the page opens or names, in one place. They are the
// product's, not the page's. A value on a reserved example domain (example.com, *.example,
// *.test, *.invalid) is a placeholder until the product is given its real address: the page never
// shows a placeholder as a link text and never opens one (see `isPlaceholder`).
export const MAKER_SITE = 'https://varno.example';
export const MAKER_EMAIL = 'contact@varno.example';
export const POLICY_ADDRESSES = {
  ar: {
    privacy: 'https://varno.example/ar/privacy',
    terms: 'https://varno.example/ar/terms',
    refund: 'https://varno.example/ar/refund',
  },
  en: {
    privacy: 'https://varno.example/en/privacy',
    terms: 'https://varno.example/en/terms',
    refund: 'https://varno.example/en/refund',
  },
} as const;

// The public model hub: its list of GGUF models, and each suggested file's direct download in its
// publisher's repository.
export const MODEL_HUB_GGUF_LIST = 'https://huggingface.co/models?library=gguf';
const QWEN_FILES = 'https://huggingface.co/Qwen';
export const MODEL_DIRECT_ADDRESSES: Record<string, string> = {
  'qwen2.5-1.5b-instruct-q4_k_m.gguf': `${QWEN_FILES}/Qwen2.5-1.5B-Instruct-GGUF/resolve/main/qwen2.5-1.5b-instruct-q4_k_m.gguf`,
  'qwen2.5-3b-instruct-q4_k_m.gguf': `${QWEN_FILES}/Qwen2.5-3B-Instruct-GGUF/resolve/main/qwen2.5-3b-instruct-q4_k_m.gguf`,
  'qwen2.5-3b-instruct-q5_k_m.gguf': `${QWEN_FILES}/Qwen2.5-3B-Instruct-GGUF/resolve/main/qwen2.5-3b-instruct-q5_k_m.gguf`,
  'qwen2.5-3b-instruct-q6_k.gguf': `${QWEN_FILES}/Qwen2.5-3B-Instruct-GGUF/resolve/main/qwen2.5-3b-instruct-q6_k.gguf`,
  'qwen2.5-7b-instruct-q3_k_m.gguf': `${QWEN_FILES}/Qwen2.5-7B-Instruct-GGUF/resolve/main/qwen2.5-7b-instruct-q3_k_m.gguf`,
};

// The web search a suggested file's name opens: the address with the query appended.
export const WEB_SEARCH = 'https://www.google.com/search?q=';

export function webSearchAddress(text: string): string {
  return WEB_SEARCH + encodeURIComponent(text);
}

const RESERVED_NAMES = ['example.com', 'example.net', 'example.org'];
const RESERVED_SUFFIXES = ['.example', '.test', '.invalid', '.localhost'];

function hostOf(address: string): string {
  if (address.startsWith('mailto:')) return address.slice(7).split('@')[1] ?? '';
  if (!address.includes('://') && address.includes('@')) return address.split('@')[1] ?? '';
  try {
    return new URL(address).hostname;
  } catch {
    return '';
  }
}

// True for an address that is not the product's real one yet: empty, unreadable, or on a
// domain reserved for examples.
export function isPlaceholder(address: string): boolean {
  const host = hostOf(address.trim()).toLowerCase().replace(/\.$/u, '');
  if (host === '') return true;
  const dotted = `.${host}`;
  return (
    RESERVED_SUFFIXES.some((suffix) => dotted.endsWith(suffix)) ||
    RESERVED_NAMES.some((name) => host === name || host.endsWith(`.${name}`))
  );
}

// The address as the author reads it: without its scheme and a final slash.
export function addressText(address: string): string {
  return address.replace(/^[a-z]+:\/\//iu, '').replace(/^mailto:/iu, '').replace(/\/$/u, '');
}

// The version the about panel names.
export const PRODUCT_VERSION = '1.0.0';
