import { readStored } from '$lib/storage';

export const THEMES = ['light', 'dark', 'third'] as const;

// light → dark → third → light; anything unknown goes back to light.
export function nextTheme(theme: string): string {
  if (theme === 'light') return 'dark';
  if (theme === 'dark') return 'third';
  return 'light';
}

export class ThemeStore {
  value = $state(readStored('theme') ?? 'light');

  cycle(): void {
    this.value = nextTheme(this.value);
  }
}

export const theme = new ThemeStore();
