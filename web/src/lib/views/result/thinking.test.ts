import { describe, expect, it } from 'vitest';
import { ar, en } from '$lib/i18n/thinkWords';
import { KEY_MS, PAUSE_MS, runThinking, type ThinkingFrame } from './thinking';

// A clock whose random numbers come from a list and whose waits are recorded; the cycle stops
// after `steps` waits.
function scripted(randoms: number[], steps: number) {
  const waits: number[] = [];
  const frames: string[] = [];
  const clock = {
    wait: async (ms: number) => {
      waits.push(ms);
    },
    random: () => randoms.shift() ?? 0,
  };
  const show = (frame: ThinkingFrame) => frames.push(frame.cursor ? `${frame.before}|${frame.after}` : frame.before);
  return { clock, waits, frames, show, alive: () => waits.length < steps };
}

describe('runThinking', () => {
  it('shows nothing and schedules nothing without words', async () => {
    const run = scripted([], 10);
    await runThinking([], ['a phrase'], run.show, run.alive, run.clock);
    expect(run.frames).toEqual([]);
    expect(run.waits).toEqual([]);
  });

  it('types the phrases in order over the shown word, then random words', async () => {
    const run = scripted([0.5, 0.9], 1 + 4 + 1 + 1);
    await runThinking(['ab', 'xy'], ['c'], run.show, run.alive, run.clock);
    expect(run.frames).toEqual([
      'xy...',
      // "c..." typed over "xy...", then the old text's last character removed.
      'c|y...', 'c.|...', 'c..|..', 'c...|.', 'c...|', 'c...',
    ]);
    expect(run.waits.slice(0, 6)).toEqual([PAUSE_MS, KEY_MS, KEY_MS, KEY_MS, KEY_MS, KEY_MS]);
  });

  it('moves a random pick equal to the previous word to the next word, wrapping', async () => {
    for (const [words, picks, expected] of [
      [['a', 'b', 'c'], [0.9, 0.9], 'a...'], // index 2 again wraps to index 0
      [['a', 'b', 'c'], [0.0, 0.5], 'b...'],
      [['only'], [0.3, 0.3], 'only...'], // one word is typed over itself
    ] as const) {
      const run = scripted([...picks], 1 + 20);
      await runThinking(words, [], run.show, run.alive, run.clock);
      expect(run.frames[0]).toBe(words[Math.floor(picks[0] * words.length)] + '...');
      expect(run.frames.filter((frame) => !frame.includes('|'))[1]).toBe(expected);
    }
  });
});

describe('thinkWords', () => {
  it('holds 405 Arabic and 406 English distinct short entries', () => {
    for (const [words, count] of [[ar, 405], [en, 406]] as const) {
      expect(words).toHaveLength(count);
      expect(new Set(words).size).toBe(count);
      for (const word of words) {
        expect(word.trim()).toBe(word);
        expect(word.split(' ').length, word).toBeLessThanOrEqual(5);
      }
    }
    expect(en.slice(0, 3)).toEqual(['measuring', 'gathering', 'thinking']);
  });
});
