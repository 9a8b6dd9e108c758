import { defineConfig } from 'vitest/config';

export default defineConfig({
  root: 'ui',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
