// The direction of an author's text from its first letter, as `dir="auto"` finds it for text
// without isolates: right to left for the scripts written that way, left to right for any other
// letter, `fallback` when it has no letter at all. Computed here so that the direction is part of
// the rendered markup and can be tested without a layout engine.
const FIRST_LETTER = /\p{L}/u;
const RIGHT_TO_LEFT = /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Samaritan}\p{Script=Mandaic}\p{Script=Adlam}]/u;

export function textDir(text: string | null | undefined, fallback: 'rtl' | 'ltr' | 'auto' = 'auto'): 'rtl' | 'ltr' | 'auto' {
  const letter = FIRST_LETTER.exec(text ?? '')?.[0];
  if (letter === undefined) return fallback;
  return RIGHT_TO_LEFT.test(letter) ? 'rtl' : 'ltr';
}
