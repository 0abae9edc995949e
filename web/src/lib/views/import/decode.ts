// Reading a chosen file's bytes as text. UTF-8 (its byte-order mark dropped) and UTF-16 with
// its byte-order mark are read as they say; bytes that are not UTF-8 and carry no mark are read
// as Windows-1256, the usual legacy encoding of Arabic text. Text that still holds replacement
// or NUL characters is refused rather than imported as noise.

export type TextEncodingName = 'utf-8' | 'utf-16le' | 'utf-16be' | 'windows-1256';

export type Decoded = { ok: true; text: string; encoding: TextEncodingName } | { ok: false };

const decode = (encoding: TextEncodingName, bytes: Uint8Array): string | null => {
  try {
    return new TextDecoder(encoding, { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
};

const startsWith = (bytes: Uint8Array, mark: number[]) => mark.every((byte, index) => bytes[index] === byte);

function pick(bytes: Uint8Array): { encoding: TextEncodingName; text: string | null } {
  if (startsWith(bytes, [0xef, 0xbb, 0xbf])) return { encoding: 'utf-8', text: decode('utf-8', bytes.subarray(3)) };
  if (startsWith(bytes, [0xff, 0xfe])) return { encoding: 'utf-16le', text: decode('utf-16le', bytes.subarray(2)) };
  if (startsWith(bytes, [0xfe, 0xff])) return { encoding: 'utf-16be', text: decode('utf-16be', bytes.subarray(2)) };
  const utf8 = decode('utf-8', bytes);
  if (utf8 !== null) return { encoding: 'utf-8', text: utf8 };
  return { encoding: 'windows-1256', text: decode('windows-1256', bytes) };
}

export function decodeTextFile(bytes: Uint8Array): Decoded {
  const { encoding, text } = pick(bytes);
  if (text === null || text.includes('\uFFFD') || text.includes('\u0000')) return { ok: false };
  return { ok: true, text, encoding };
}

// The bytes of a base64 text (as the backend sends a chosen file).
export function base64Bytes(base64: string): Uint8Array {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
