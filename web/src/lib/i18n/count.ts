// Numbers and counted nouns in either interface language, without the page's store: the export
// document (Arabic whatever the interface) and its worker count with these too.

// One digit system per interface language: Latin digits in both, as the dictionaries write them.
const numberFormats: Record<string, Intl.NumberFormat> = {};
const pluralRules: Record<string, Intl.PluralRules> = {};
const locale = (language: string) => (language === 'ar' ? 'ar-u-nu-latn' : 'en');

export type PluralCategory = Intl.LDMLPluralRule;

// A number with the language's digits and grouping.
export function formatNumber(language: string, value: number): string {
  const tag = locale(language);
  numberFormats[tag] ??= new Intl.NumberFormat(tag);
  return numberFormats[tag].format(value);
}

// "3 فقرات", "فقرتان", "11 فقرة", "1 paragraph": `form` gives the noun's text for the count's
// plural category ("{n}" stands for the number). Arabic goes by the last two digits: 3 to 10
// take the plural, 11 to 99 the singular in the accusative, 100 to 102 the singular.
export function countText(language: string, form: (category: PluralCategory) => string, value: number): string {
  const tag = locale(language);
  pluralRules[tag] ??= new Intl.PluralRules(tag);
  return form(pluralRules[tag].select(value)).replace('{n}', formatNumber(language, value));
}
