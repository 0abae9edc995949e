// The command client: the only code that names commands. One module per domain holds its
// commands and the records they answer; `api` gathers them into the page's one client.
import { analysis } from './analysis';
import { assistant } from './assistant';
import { chapters } from './chapters';
import { chat } from './chat';
import { critiques } from './critiques';
import { exporting } from './export';
import { importing } from './import';
import { knowledge } from './knowledge';
import { models } from './models';
import { novels } from './novels';
import { paragraphs } from './paragraphs';
import { search } from './search';
import { shell } from './shell';
import { versions } from './versions';

export const domains = {
  analysis,
  assistant,
  chapters,
  chat,
  critiques,
  exporting,
  importing,
  knowledge,
  models,
  novels,
  paragraphs,
  search,
  shell,
  versions,
};

export const api = {
  ...analysis,
  ...assistant,
  ...chapters,
  ...chat,
  ...critiques,
  ...exporting,
  ...importing,
  ...knowledge,
  ...models,
  ...novels,
  ...paragraphs,
  ...search,
  ...shell,
  ...versions,
};
export type ApiClient = typeof api;

export type * from './analysis';
export type * from './assistant';
export type * from './chapters';
export type * from './chat';
export type * from './critiques';
export type * from './export';
export type * from './import';
export type * from './knowledge';
export type * from './models';
export type * from './novels';
export type * from './paragraphs';
export type * from './search';
export type * from './versions';
export type * from './response';
export { dataOf } from './response';
export { AI_ERROR_CODES, isAiErrorCode, onEvent, type AiErrorCode, type EventName, type EventPayloads } from './events';
export { open_external, type UnlistenFn } from './bridge';
