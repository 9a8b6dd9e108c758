import { defineConfig } from 'vitest/config';
import { portraits } from './src/people/plugin';

export default defineConfig({
  root: 'ui',
  plugins: [portraits()],
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
