// The page's dictionaries: the shared texts and every view's own texts, merged. A key lives in
// exactly one module (a test checks it); every key is readable from every view.
import { ar as sharedAr } from './ar';
import { en as sharedEn } from './en';
import * as about from '$lib/views/about/texts';
import * as chat from '$lib/views/chat/texts';
import * as critique from '$lib/views/critique/texts';
import * as data from '$lib/views/data/texts';
import * as edit from '$lib/views/edit/texts';
import * as exporting from '$lib/views/export/texts';
import * as guide from '$lib/views/guide/texts';
import * as importing from '$lib/views/import/texts';
import * as language from '$lib/views/language/texts';
import * as models from '$lib/views/models/texts';
import * as repetition from '$lib/views/repetition/texts';
import * as result from '$lib/views/result/texts';
import * as review from '$lib/views/review/texts';
import * as search from '$lib/views/search/texts';
import * as trace from '$lib/views/trace/texts';
import * as welcome from '$lib/views/welcome/texts';
import * as writing from '$lib/views/writing/texts';

export const TEXT_MODULES = {
  shared: { ar: sharedAr, en: sharedEn },
  about,
  chat,
  critique,
  data,
  edit,
  exporting,
  guide,
  importing,
  language,
  models,
  repetition,
  result,
  review,
  search,
  trace,
  welcome,
  writing,
};

export const ar = {
  ...sharedAr,
  ...about.ar,
  ...chat.ar,
  ...critique.ar,
  ...data.ar,
  ...edit.ar,
  ...exporting.ar,
  ...guide.ar,
  ...importing.ar,
  ...language.ar,
  ...models.ar,
  ...repetition.ar,
  ...result.ar,
  ...review.ar,
  ...search.ar,
  ...trace.ar,
  ...welcome.ar,
  ...writing.ar,
};

export const en: typeof ar = {
  ...sharedEn,
  ...about.en,
  ...chat.en,
  ...critique.en,
  ...data.en,
  ...edit.en,
  ...exporting.en,
  ...guide.en,
  ...importing.en,
  ...language.en,
  ...models.en,
  ...repetition.en,
  ...result.en,
  ...review.en,
  ...search.en,
  ...trace.en,
  ...welcome.en,
  ...writing.en,
};

export type Dictionary = typeof ar;
// The keys whose value is one text: what t() accepts.
export type TextKey = { [K in keyof Dictionary]: Dictionary[K] extends string ? K : never }[keyof Dictionary];
// Counted nouns: each "count_<noun>" has one text per plural category of the language
// ("count_<noun>_one", "count_<noun>_few", ...; "{n}" is the number).
export type CountKey = { [K in TextKey]: K extends `count_${infer Noun}_other` ? `count_${Noun}` : never }[TextKey];
