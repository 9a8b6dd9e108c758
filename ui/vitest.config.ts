import { defineConfig } from 'vitest/config';
import { portraits } from './build/portraits-plugin';

export default defineConfig({
  root: 'ui',
  plugins: [portraits()],
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  test: {
    include: ['{src,build}/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
