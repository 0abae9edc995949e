import { readStored, writeStored } from '$lib/storage';
import { countText, formatNumber } from './count';
import { ar, en, type CountKey, type Dictionary, type TextKey } from './dictionary';

export type { CountKey, Dictionary, TextKey };

export class I18nStore {
  language = $state(readStored('lang') ?? 'ar');
  hasSelection = $state(readStored('lang') !== null);
  hasAgreed = $state(readStored('terms_agreed') === 'true');
  translations: Dictionary = $derived(this.language === 'ar' ? ar : en);
  dir: 'rtl' | 'ltr' = $derived(this.language === 'ar' ? 'rtl' : 'ltr');

  setLanguage(lang: string): void {
    this.language = lang;
    this.hasSelection = true;
    writeStored('lang', lang);
  }

  agreeTerms(): void {
    this.hasAgreed = true;
    writeStored('terms_agreed', 'true');
  }

  // The key's text, or the key itself when the dictionary has no text for it. A key that is not
  // in the dictionaries fails the type check.
  t = (key: TextKey): string => {
    const value = (this.translations as Record<string, unknown>)[key];
    return typeof value === 'string' && value !== '' ? value : key;
  };

  // A number with the language's digits and grouping.
  number = (value: number): string => formatNumber(this.language, value);

  // "3 فقرات", "فقرتان", "1 paragraph": the noun's form for the count, by the language's rules.
  count = (key: CountKey, value: number): string =>
    countText(this.language, (category) => this.t(`${key}_${category}` as TextKey), value);

  tArr = (key: keyof Dictionary): string[] => {
    const value = (this.translations as Record<string, unknown>)[key];
    return Array.isArray(value) ? value : [];
  };

  tPhrases = (action: string): string[] => {
    const phrases = (this.translations as Record<string, unknown>).thinkActionPhrases;
    if (!phrases || typeof phrases !== 'object' || Array.isArray(phrases)) return [];
    const list = (phrases as Record<string, unknown>)[action];
    return Array.isArray(list) ? list : [];
  };
}

export const i18n = new I18nStore();
export const t = (key: TextKey): string => i18n.t(key);
