import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { contrastRatio, themeTokens } from './contrast';

// vitest runs in web/.
const themes = themeTokens(readFileSync(resolve(process.cwd(), 'src/app.css'), 'utf8'));
const SURFACES = ['--bg-primary', '--bg-secondary', '--bg-tertiary'];
const TEXT = 4.5;
const CONTROL = 3;

// [what, foreground, backgrounds, minimum]: every colour pair the page draws text or a control
// with. A token name stands for its value in the theme; a literal colour is used as it is.
const PAIRS: [string, string, string[], number][] = [
  ['body text', '--text-primary', [...SURFACES, '--bg-hover'], TEXT],
  ['secondary text', '--text-secondary', [...SURFACES, '--bg-hover'], TEXT],
  ['muted text, inactive tabs, placeholders', '--text-tertiary', [...SURFACES, '--bg-hover'], TEXT],
  ['current novel, active tab, links', '--text-bright', [...SURFACES, '--bg-hover'], TEXT],
  ['error lines, delete marks, word counter over the limit', '--text-danger', [...SURFACES, '--bg-hover'], TEXT],
  ['word counter near the limit', '--text-warn', SURFACES, TEXT],
  ['text on the accent (active tab), tick in a ticked box', '--text-accent', ['--bg-accent'], TEXT],
  ['count pills', '--text-pill', ['--bg-pill'], TEXT],
  ['hover mark at a row start', '--text-bright', SURFACES, CONTROL],
  ['focus ring', '--focus-ring', [...SURFACES, '--bg-hover'], CONTROL],
  ['standard button border', '--border-tertiary', SURFACES, CONTROL],
  ['text field, check box and radio button border', '--border-control', SURFACES, CONTROL],
  ['focused field, active tab, ticked box and chosen radio button border', '--border-bright', SURFACES, CONTROL],
  ['accent marks: drag target, copied check, active tool, dot of a chosen radio button', '--bg-accent', ['--bg-primary', '--bg-secondary'], CONTROL],
  ['delete confirmation: confirm', '--bg-confirm', SURFACES, CONTROL],
  ['delete confirmation: cancel', '--bg-cancel', SURFACES, CONTROL],
  ['check mark on confirm', '#ffffff', ['--bg-confirm'], CONTROL],
  ['cross on cancel', '#ffffff', ['--bg-cancel'], CONTROL],
  ['words on filled marks: saved, failed, loaded, export result, stale refresh', '--text-badge', ['--bg-badge-ok', '--bg-badge-warn', '--bg-badge-danger'], TEXT],
];

describe('theme colours', () => {
  for (const [theme, tokens] of Object.entries(themes)) {
    it(`reach 4.5:1 for text and 3:1 for controls in the ${theme} theme`, () => {
      const value = (name: string) => (name.startsWith('--') ? tokens[name] : name);
      const short: string[] = [];
      for (const [what, fg, backgrounds, minimum] of PAIRS) {
        for (const bg of backgrounds) {
          expect(value(fg), `${fg} in ${theme}`).toMatch(/^#[0-9a-f]{6}$/i);
          expect(value(bg), `${bg} in ${theme}`).toMatch(/^#[0-9a-f]{6}$/i);
          const ratio = contrastRatio(value(fg), value(bg));
          if (ratio < minimum) short.push(`${what}: ${fg} on ${bg} = ${ratio.toFixed(2)} < ${minimum}`);
        }
      }
      expect(short).toEqual([]);
    });
  }

  it('measure known pairs as WCAG does', () => {
    expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21, 5);
    expect(contrastRatio('#ffffff', '#ffffff')).toBe(1);
    // The pairs reported short before: the light theme's old error red and row hover.
    expect(contrastRatio('#f87171', '#f8fafc')).toBeCloseTo(2.64, 2);
    expect(contrastRatio('#f1f5f9', '#f8fafc')).toBeLessThan(1.1);
  });

  it('read every theme block of the style sheet', () => {
    expect(themes.light['--bg-primary']).toBe('#eff2f6');
    expect(themes.dark['--bg-primary']).toBe('#252e3d');
    expect(themes.third['--bg-primary']).toBe('#e9e0d6');
    expect(Object.keys(themes.dark)).toEqual(Object.keys(themes.light));
  });
});

// Fixed reds, ambers and greens read well in one theme only; the pages take the theme's variables.
describe('status colours in the pages', () => {
  it('come from the theme variables, not fixed values', () => {
    const fixed = /#(ef4444|dc2626|b91c1c|f87171|16a34a|15803d|f59e0b|c2410c|ff8000)\b/gi;
    const root = resolve(process.cwd(), 'src/lib');
    const found: string[] = [];
    for (const entry of readdirSync(root, { recursive: true, encoding: 'utf8' })) {
      // Chart series colours live in .ts files; the chat view is being built elsewhere.
      if (!entry.endsWith('.svelte') || entry.startsWith(join('views', 'chat'))) continue;
      for (const match of readFileSync(join(root, entry), 'utf8').matchAll(fixed)) found.push(`${entry}: ${match[0]}`);
    }
    expect(found).toEqual([]);
  });
});
