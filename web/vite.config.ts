import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The page's code after its first script (src/boot.ts) is fetched from the start, beside that
// script, rather than when the script asks for it.
function preloadBoot(): Plugin {
  return {
    name: 'preload-boot',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const boot = Object.values(context.bundle ?? {}).find((chunk) => chunk.type === 'chunk' && chunk.name === 'boot');
        if (!boot) return [];
        return [{ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `/${boot.fileName}` }, injectTo: 'head' }];
      },
    },
  };
}

export default defineConfig({
  plugins: [svelte(), preloadBoot()],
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
    include: ['src/**/*.test.ts', 'bridge/**/*.test.ts'],
    environment: 'jsdom',
    setupFiles: ['src/test/setup.ts'],
    // ctest runs this beside the C++ suites on a loaded machine: the first dynamic import of a
    // store transforms its whole module graph and can take seconds there.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
