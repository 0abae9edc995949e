import { readStored, writeStored } from '../storage';
import { ar } from './ar';
import { en } from './en';

export type Dictionary = typeof ar;
export type TextKey = { [K in keyof Dictionary]: Dictionary[K] extends string ? K : never }[keyof Dictionary];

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

  // The key's text, or the key itself when the dictionary has no text for it.
  t = (key: string): string => {
    const value = (this.translations as Record<string, unknown>)[key];
    return typeof value === 'string' && value !== '' ? value : key;
  };

  tArr = (key: string): string[] => {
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
export const t = (key: TextKey | string): string => i18n.t(key);
