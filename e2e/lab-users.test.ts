// Two users' labs on one machine: the second one started while the first runs is refused with the
// holder of the ports named, and gets its own lab once the first has stopped. Both share one
// TMPDIR, as users without one of their own share /tmp. The second user is nobody, so the test
// runs as root (as CI does); nobody runs a copy of the lab in a folder it may read.
import { execFile } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { isRoot } from './support/chromium';
import { LAB_ORIGIN, LAB_START, startLab, type Lab } from './support/lab';
import { BUILD, ROOT, UI_DOCUMENT } from './support/paths';

const run = promisify(execFile);
const AS_NOBODY = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'];

let scratch: string;
let start: string;
let shared: string;

beforeAll(() => {
  // Under /tmp rather than the test's own TMPDIR, which only its user may enter.
  scratch = mkdtempSync('/tmp/halvane-lab-users-');
  const copy = (from: string, to: string) => {
    mkdirSync(join(scratch, to, '..'), { recursive: true });
    copyFileSync(from, join(scratch, to));
  };
  copy(LAB_START, 'lab/start');
  copy(join(ROOT, 'tools/bin/livekit-server'), 'tools/bin/livekit-server');
  copy(join(BUILD, 'lab/token-service/token-service'), 'bin/token-service');
  copy(UI_DOCUMENT, 'index.html');
  // The token service serves the copied document: the built-in path may be closed to nobody.
  mkdirSync(join(scratch, 'build/lab/token-service'), { recursive: true });
  writeFileSync(
    join(scratch, 'build/lab/token-service/token-service'),
    `#!/bin/sh\nexec ${join(scratch, 'bin/token-service')} ${join(scratch, 'index.html')}\n`,
  );
  for (const file of ['lab/start', 'tools/bin/livekit-server', 'bin/token-service']) {
    chmodSync(join(scratch, file), 0o755);
  }
  chmodSync(join(scratch, 'build/lab/token-service/token-service'), 0o755);
  chmodSync(scratch, 0o755);
  shared = join(scratch, 'tmp');
  mkdirSync(shared);
  chmodSync(shared, 0o1777);
  start = join(scratch, 'lab/start');
});

afterAll(() => rmSync(scratch, { recursive: true, force: true }));

const as = (user: 'root' | 'nobody') => (user === 'root' ? [start] : [...AS_NOBODY, start]);

async function refused(user: 'root' | 'nobody'): Promise<string> {
  const [command, ...args] = as(user);
  const outcome = await run(command!, args, {
    env: { ...process.env, TMPDIR: shared },
    encoding: 'utf8',
    timeout: 60_000,
  }).then(
    () => 'started',
    (error: { code?: number; stderr?: string }) => ({ code: error.code, stderr: error.stderr }),
  );
  expect(outcome).toMatchObject({ code: 1 });
  return (outcome as { stderr: string }).stderr;
}

describe.skipIf(!isRoot())('a second user’s lab', () => {
  it.each([
    {
      first: 'root',
      second: 'nobody',
      // nobody may not see root's processes, only whose socket it is.
      says: () =>
        /^lab: 127\.0\.0\.1:17880 is held by a process of user root\b.*: stop it first\n$/,
    },
    {
      first: 'nobody',
      second: 'root',
      says: (lab: Lab) =>
        new RegExp(
          `^lab: 127\\.0\\.0\\.1:17880 is held by livekit-server \\(process ${lab.servers.livekit}, user nobody\\): stop it first\n$`,
        ),
    },
  ] as const)(
    'started by $second while $first’s runs names the holder, then runs once that one stops',
    async ({ first, second, says }) => {
      const one = await startLab({ command: as(first), env: { TMPDIR: shared } });
      let two: Lab | undefined;
      try {
        const message = await refused(second);
        expect(message).not.toContain('Permission denied');
        expect(message).toMatch(says(one));
        await one.stop();
        two = await startLab({ command: as(second), env: { TMPDIR: shared } });
        expect((await fetch(`${LAB_ORIGIN}/`)).ok).toBe(true);
      } finally {
        await one.stop();
        await two?.stop();
      }
    },
  );
});
