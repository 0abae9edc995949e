import { readStored, writeStored } from '$lib/storage';
import {
  fontKey,
  largerFont,
  nextLineHeight,
  paragraphStyle,
  readSettings,
  smallerFont,
  type ReadingSettings,
} from '$lib/reading';

export class ReadingStore {
  settings = $state<ReadingSettings>(readSettings(readStored));

  style(language: string): string {
    return paragraphStyle(this.settings, language);
  }

  family(language: string): string | null {
    return language === 'ar' ? this.settings.fontFamilyAR : this.settings.fontFamilyEN;
  }

  smaller(): void {
    this.settings.fontSize = smallerFont(this.settings.fontSize);
    writeStored('fontSize', String(this.settings.fontSize));
  }

  larger(): void {
    this.settings.fontSize = largerFont(this.settings.fontSize);
    writeStored('fontSize', String(this.settings.fontSize));
  }

  cycleLineHeight(): void {
    this.settings.lineHeight = nextLineHeight(this.settings.lineHeight);
    writeStored('lineHeight', String(this.settings.lineHeight));
  }

  toggleBold(): void {
    this.settings.fontBold = !this.settings.fontBold;
    writeStored('fontBold', this.settings.fontBold ? 'true' : 'false');
  }

  setAlign(align: string): void {
    this.settings.textAlign = align;
    writeStored('textAlign', align);
  }

  setColor(color: string): void {
    this.settings.textColor = color;
    writeStored('textColor', color);
  }

  clearColor(): void {
    this.settings.textColor = '';
    writeStored('textColor', null);
  }

  setFamily(language: string, family: string | null): void {
    if (language === 'ar') this.settings.fontFamilyAR = family;
    else this.settings.fontFamilyEN = family;
    writeStored(fontKey(language), family);
  }
}

export const reading = new ReadingStore();
