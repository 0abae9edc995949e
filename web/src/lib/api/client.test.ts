// The command client is the only code that names commands, and its domains do not shadow
// each other's methods in `api`.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { api, domains } from '$lib/api';

const apiDir = path.dirname(fileURLToPath(import.meta.url));
const srcDir = path.resolve(apiDir, '../..');

function sources(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(full);
    return /\.(ts|svelte)$/.test(entry.name) ? [full] : [];
  });
}

const isTest = (file: string) => file.endsWith('.test.ts') || file.startsWith(path.join(srcDir, 'test') + path.sep);

describe('command client', () => {
  const clientFiles = sources(apiDir).filter((file) => !isTest(file));
  const names = new Set(
    clientFiles.flatMap((file) =>
      [...fs.readFileSync(file, 'utf8').matchAll(/invoke(?:<[^>]*>)?\(\s*'([^']+)'/g)].map((match) => match[1]),
    ),
  );

  it('finds the commands it names', () => {
    expect(names.size).toBeGreaterThan(60);
    expect(names).toContain('get_paragraphs');
    expect(names).toContain('plugin:shell|open');
  });

  it('is the only code that names a command', () => {
    const found: string[] = [];
    for (const file of sources(srcDir)) {
      if (file.startsWith(apiDir + path.sep) || isTest(file)) continue;
      for (const match of fs.readFileSync(file, 'utf8').matchAll(/['"`]([a-z_:|]+)['"`]/g)) {
        if (names.has(match[1])) found.push(`${path.relative(srcDir, file)}: ${match[1]}`);
      }
    }
    expect(found).toEqual([]);
  });

  it('keeps every domain method under its own name in api', () => {
    const methods = Object.values(domains).flatMap((domain) => Object.keys(domain));
    expect(methods.length).toBe(new Set(methods).size);
    expect(Object.keys(api).sort()).toEqual([...methods].sort());
  });
});
