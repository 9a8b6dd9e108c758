import { defineConfig } from 'vitest/config';

// End-to-end suites share the lab's fixed ports and one X display, so they run one file at a time.
export default defineConfig({
  root: 'e2e',
  test: {
    include: ['**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
