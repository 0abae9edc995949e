import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  base: '/',
  build: {
    outDir: 'build',
    emptyOutDir: true,
    assetsDir: 'assets',
    // The page is served from the executable; no source maps ride along.
    sourcemap: false,
  },
  resolve: {
    alias: { $lib: fileURLToPath(new URL('./src/lib', import.meta.url)) },
    ...(process.env.VITEST ? { conditions: ['browser'] } : {}),
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'jsdom',
    setupFiles: ['src/test/setup.ts'],
    // ctest runs this beside the C++ suites on a loaded machine: the first dynamic import of a
    // store transforms its whole module graph and can take seconds there.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
