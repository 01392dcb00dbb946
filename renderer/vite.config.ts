import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The build lands in dist-renderer/ at the repository root, which the program embeds file by file:
// one script, one style sheet, the font and the pictures, nothing inlined and no source maps.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: fileURLToPath(new URL('../dist-renderer', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        // motion loads parts of itself lazily; the embedded page has exactly one script.
        codeSplitting: false,
      },
    },
  },
  server: {
    host: '127.0.0.1',
    port: 5173,
    strictPort: true,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'tests/**/*.test.ts'],
    setupFiles: ['src/testing/setup.ts'],
    // A test waits for conditions; these only bound a test that hangs.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
