// The host process as the system sees it: as root it says on standard error, before its window
// opens, that the engine's sandbox is off; run as a normal user it keeps the sandbox, says
// nothing, and no other process of that user may read its memory, while the engine's own
// processes and the DevTools-driven page work as ever. The normal user is nobody, so the test
// runs as root (as CI does).
import { execFile } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { isRoot } from './support/chromium';
import { SANDBOX_OFF_NOTICE as SANDBOX_OFF, startDesktop, type Desktop } from './support/desktop';

const run = promisify(execFile);
const NOBODY = { uid: 65534, gid: 65534 };

/** The process ids of every descendant of `pid`. */
function descendants(pid: number): number[] {
  const children = readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((name) => {
      try {
        return (
          readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1]!.split(' ')[1] === String(pid)
        );
      } catch {
        return false;
      }
    })
    .map(Number);
  return children.flatMap((child) => [child, ...descendants(child)]);
}

/** What a process of nobody's reads of another process's environment: its size, or the refusal. */
async function readAsNobody(pid: number): Promise<string> {
  return run(
    'setpriv',
    ['--reuid=65534', '--regid=65534', '--clear-groups', 'cat', `/proc/${pid}/environ`],
    {
      encoding: 'utf8',
    },
  ).then(
    ({ stdout }) => (stdout.length > 0 ? 'read' : 'empty'),
    (error: { stderr?: string }) =>
      error.stderr?.includes('Permission denied') ? 'refused' : String(error.stderr),
  );
}

describe.runIf(isRoot())('the host process', () => {
  let asRoot: Desktop;
  let asNobody: Desktop;
  beforeAll(async () => {
    [asRoot, asNobody] = await Promise.all([startDesktop(), startDesktop({ user: NOBODY })]);
  });
  afterAll(async () => {
    await Promise.all([asRoot?.stop(), asNobody?.stop()]);
  });

  it('as root says once, before the engine starts, that the sandbox is off', () => {
    const lines = asRoot.stderr().split('\n');
    expect(lines.filter((line) => line === SANDBOX_OFF)).toHaveLength(1);
    expect(lines.indexOf(SANDBOX_OFF)).toBeLessThan(
      lines.findIndex((line) => line.startsWith('DevTools listening')),
    );
  });

  it('as a normal user says nothing of the sandbox, and its renderer runs in it', async () => {
    expect(asNobody.stderr()).not.toContain('sandbox');
    // The page answers over DevTools, so its renderer runs.
    expect(await asNobody.page.evaluate(() => document.title)).toBe('Halvane · Derevu Vudev');
    const seccomp = descendants(asNobody.pid).map((pid) => {
      try {
        return /Seccomp:\s+(\d)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1];
      } catch {
        return undefined;
      }
    });
    // Mode 2: a process the engine's sandbox filters.
    expect(seccomp).toContain('2');
  });

  it("keeps its memory from the user's other processes, and its engine's processes as they were", async () => {
    expect(await readAsNobody(asNobody.pid)).toBe('refused');
    const engine = descendants(asNobody.pid).filter((pid) =>
      readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type='),
    );
    expect(engine.length).toBeGreaterThan(0);
    // The engine's processes run programs of their own, which start dumpable.
    expect(await readAsNobody(engine[0]!)).toBe('read');
  });
});
