// scripts/setup on a machine whose Node or Go is too old for the tools that need it: a stand-in
// on PATH reports the old version and hands every other call to the real tool. Setup must stop
// with one line saying what is needed, before it installs a module or builds anything. It runs
// from a copy of the project's set-up files, so nothing it might build lands in this tree.
import { execFile, execFileSync } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { ROOT } from './support/paths';

const run = promisify(execFile);
const which = (name: string) => execFileSync('which', [name], { encoding: 'utf8' }).trim();

let scratch: string | undefined;
afterEach(() => {
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

/** A copy of what setup reads, with a stand-in for `tool` that reports `version`. */
function project(tool: string, reports: Record<string, string>): { root: string; path: string } {
  scratch = mkdtempSync(join(tmpdir(), 'halvane-setup-'));
  const root = join(scratch, 'project');
  for (const file of [
    'scripts/setup',
    'scripts/node-requirements.cjs',
    'package.json',
    'package-lock.json',
  ]) {
    mkdirSync(join(root, file, '..'), { recursive: true });
    copyFileSync(join(ROOT, file), join(root, file));
  }
  chmodSync(join(root, 'scripts/setup'), 0o755);
  const bin = join(scratch, 'bin');
  mkdirSync(bin);
  const answers = Object.entries(reports)
    .map(([args, answer]) => `  "${args}") echo '${answer}' ;;`)
    .join('\n');
  writeFileSync(
    join(bin, tool),
    `#!/bin/sh\ncase "$*" in\n${answers}\n  *) exec ${which(tool)} "$@" ;;\nesac\n`,
  );
  chmodSync(join(bin, tool), 0o755);
  return { root, path: `${bin}:${process.env.PATH}` };
}

interface Case {
  use: string;
  tool: string;
  reports: Record<string, string>;
  says: RegExp;
}

describe('setup with a Node or Go too old for its tools', () => {
  it.each<Case>([
    {
      use: 'window',
      tool: 'node',
      reports: { '--version': 'v18.19.0' },
      says: /^setup: Node 18\.19\.0 is too old for .*vite 7\.\d+\.\d+ \(\^20\.19\.0 \|\| >=22\.12\.0\).*: install Node 20\.19\.0 or later and run again$/,
    },
    {
      use: 'lab',
      tool: 'go',
      reports: { 'env GOVERSION': 'go1.19.8', version: 'go version go1.19.8 linux/amd64' },
      says: /^setup: the lab's LiveKit server v1\.11\.0 needs Go 1\.\d+(\.\d+)? or later and this machine has Go 1\.19\.8: install Go 1\.21 or later, which fetches Go 1\.\d+(\.\d+)? by itself, and run again$/,
    },
  ])('stops for $tool in one line before building ($use)', async ({ use, tool, reports, says }) => {
    const { root, path } = project(tool, reports);
    const outcome = await run(join(root, 'scripts/setup'), [use], {
      env: { ...process.env, PATH: path },
      encoding: 'utf8',
      timeout: 60_000,
    }).then(
      () => ({ code: 0, stdout: '', stderr: '' }),
      (error: { code: number; stdout: string; stderr: string }) => error,
    );
    expect(outcome.code).toBe(1);
    expect(outcome.stdout).toBe('');
    expect(outcome.stderr.trimEnd().split('\n')).toEqual([expect.stringMatching(says)]);
    expect(['node_modules', 'tools', 'build'].filter((dir) => existsSync(join(root, dir)))).toEqual(
      [],
    );
  });
});
