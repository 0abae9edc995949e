import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';

export default ts.config(
  { ignores: ['build/', 'node_modules/'] },
  js.configs.recommended,
  ...ts.configs.recommended,
  ...svelte.configs.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts'],
    languageOptions: { parserOptions: { parser: ts.parser } },
  },
  {
    rules: {
      // Nothing from the backend or the author is ever inserted as markup.
      'svelte/no-at-html-tags': 'error',
      eqeqeq: ['error', 'always'],
      // Unused arguments of event handlers are part of their signatures.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  // The bridge script is one function expression, which the window calls with its window and settings.
  {
    files: ['bridge/bridge.js'],
    rules: { '@typescript-eslint/no-unused-expressions': 'off' },
  },
  // Rules that read the types: the page's own sources only.
  {
    files: ['src/**/*.ts', 'src/**/*.svelte'],
    languageOptions: {
      parserOptions: { projectService: true, extraFileExtensions: ['.svelte'], tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      // A promise is awaited, returned, or handed to `void` on purpose.
      '@typescript-eslint/no-floating-promises': 'error',
      // A switch over a union names every member (or has a default).
      '@typescript-eslint/switch-exhaustiveness-check': ['error', { considerDefaultExhaustiveForUnions: true }],
    },
  },
  // Only the command client names commands: nothing else calls invoke.
  {
    files: ['src/**/*.ts', 'src/**/*.svelte'],
    ignores: ['src/lib/api/**', 'src/test/**', 'src/**/*.test.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['$lib/api/bridge', '**/api/bridge', './bridge'],
              importNames: ['invoke', 'setTransport'],
              message: 'Commands are named in src/lib/api/ only: add a function to its domain module.',
            },
          ],
        },
      ],
    },
  },
);
