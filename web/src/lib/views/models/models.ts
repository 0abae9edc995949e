// What the model manager computes from the model list: size texts, the suggested files, how heavy
// a model is for the machine, and which text a model failure shows.
import type { ModelFile } from '$lib/api';

const GIB = 1073741824;
const MIB = 1048576;

export interface Suggestion {
  file: string;
  size: string; // "3b"
  quant: string; // "q4_k_m"
  label: string; // "1.95 GB"
}

export const SUGGESTIONS: Suggestion[] = [
  { file: 'qwen2.5-1.5b-instruct-q4_k_m.gguf', size: '1.5b', quant: 'q4_k_m', label: '1.04 GB' },
  { file: 'qwen2.5-3b-instruct-q4_k_m.gguf', size: '3b', quant: 'q4_k_m', label: '1.95 GB' },
  { file: 'qwen2.5-3b-instruct-q5_k_m.gguf', size: '3b', quant: 'q5_k_m', label: '2.27 GB' },
  { file: 'qwen2.5-3b-instruct-q6_k.gguf', size: '3b', quant: 'q6_k', label: '2.60 GB' },
  { file: 'qwen2.5-7b-instruct-q3_k_m.gguf', size: '7b', quant: 'q3_k_m', label: '3.54 GB' },
];

// Fixed decimals, rounded half away from zero.
function fixed(value: number, decimals: number): string {
  const scale = 10 ** decimals;
  const rounded = (Math.sign(value) * Math.round(Math.abs(value) * scale)) / scale;
  return rounded.toFixed(decimals);
}

// A file row's size: the suggestion's label for the known names, otherwise GB with two
// decimals from 1 GiB up and whole MB below.
export function sizeText(file: Pick<ModelFile, 'name' | 'size'>): string {
  const known = SUGGESTIONS.find((suggestion) => suggestion.file === file.name);
  if (known) return known.label;
  if (file.size >= GIB) return `${fixed(file.size / GIB, 2)} GB`;
  return `${fixed(file.size / MIB, 0)} MB`;
}

// A model is heavy when its size exceeds 20 % of the memory; with an unknown memory (0) nothing is.
export function isHeavy(sizeBytes: number, ramGb: number): boolean {
  return ramGb > 0 && sizeBytes / GIB > ramGb * 0.2;
}

// The memory line's figure: 20 % of the memory with one decimal.
export function ramShareText(ramGb: number): string {
  return `${fixed(ramGb * 0.2, 1)} GB`;
}

export type ModelErrorKey =
  | 'model_errArch'
  | 'model_errRamUnreadable'
  | 'model_errBackend'
  | 'model_errLoadFailed'
  | 'model_errContext'
  | 'model_errRamExceeded';

const ERROR_KEYS: Record<string, ModelErrorKey> = {
  arch_unsupported: 'model_errArch',
  ram_unreadable: 'model_errRamUnreadable',
  backend_failed: 'model_errBackend',
  load_failed: 'model_errLoadFailed',
  context_failed: 'model_errContext',
};

// The text key of a model failure code; "ram_exceeded" and unknown codes share one.
export function modelErrorKey(code: string): ModelErrorKey {
  return ERROR_KEYS[code] ?? 'model_errRamExceeded';
}

// The query a suggestion's name searches the web for.
export function suggestionQuery(file: string): string {
  return `"${file}" gguf huggingface`;
}
