import { defineConfig } from 'vitest/config';

// Benchmarks print their figures and assert nothing about time; one file at a time, so that two of
// them never compete for the machine.
export default defineConfig({
  root: 'bench',
  test: {
    include: ['**/*.bench.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 300_000,
    hookTimeout: 120_000,
  },
});
