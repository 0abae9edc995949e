import { describe, expect, it } from 'vitest';
import { composeDate, partDigits, partOrder } from './dateField';

describe('the date field', () => {
  it('orders its parts as the interface language writes a date', () => {
    expect(partOrder('ar')).toEqual(['day', 'month', 'year']);
    expect(partOrder('en')).toEqual(['month', 'day', 'year']);
  });

  it('keeps Latin digits of what is typed, Arabic-Indic digits included', () => {
    const cases: [string, 'day' | 'year', string][] = [
      ['١٧', 'day', '17'],
      ['۲۰۲۶', 'year', '2026'],
      ['7/', 'day', '7'],
      ['123', 'day', '12'],
      ['20262', 'year', '2026'],
      ['ab', 'day', ''],
    ];
    for (const [typed, part, kept] of cases) expect(partDigits(typed, part), typed).toBe(kept);
  });

  it('reads real calendar dates only', () => {
    const cases: [[string, string, string], string | null][] = [
      [['', '', ''], ''],
      [['7', '3', '2026'], '2026-03-07'],
      [['29', '02', '2024'], '2024-02-29'],
      [['29', '02', '2026'], null], // not a leap year
      [['31', '04', '2026'], null],
      [['1', '13', '2026'], null],
      [['0', '1', '2026'], null],
      [['17', '12', ''], null], // a part missing
      [['17', '12', '26'], null], // a two-digit year is not read as 1926 or 2026
    ];
    for (const [[day, month, year], expected] of cases) expect(composeDate({ day, month, year }), `${day}/${month}/${year}`).toBe(expected);
  });
});
