// What the lab keeps from others on the same machine: its lock takes no planted link, the LiveKit
// server's keys are in no file and no environment once it listens, and no other site may frame
// the lab's page.
import { execFile } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
} from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './support/chromium';
import { LAB_ORIGIN, LAB_START, startLab, type Lab } from './support/lab';

describe("the lab's lock", () => {
  let scratch: string;
  beforeAll(() => {
    scratch = mkdtempSync(join(tmpdir(), 'halvane-lab-lock-'));
  });
  afterAll(() => rmSync(scratch, { recursive: true, force: true }));

  /** lab/start with `env` over the test's own; it ends before it starts a server in every case. */
  const refused = (env: Record<string, string>) =>
    new Promise<{ code: number | null; stderr: string }>((resolve) => {
      const child = execFile(
        LAB_START,
        [],
        { env: { ...process.env, ...env }, encoding: 'utf8', timeout: 30_000 },
        (_error, _stdout, stderr) => resolve({ code: child.exitCode, stderr }),
      );
    });

  /** A fresh folder under the scratch folder, only this user's. */
  const folder = (name: string) => {
    const path = join(scratch, name);
    mkdirSync(path, { mode: 0o700 });
    return path;
  };

  it.each([
    [
      'a link planted as the lock in the runtime folder',
      () => {
        const runtime = folder('runtime');
        symlinkSync(join(scratch, 'planted'), join(runtime, 'halvane-lab.lock'));
        return { env: { XDG_RUNTIME_DIR: runtime }, says: 'cannot open the lock' };
      },
    ],
    [
      'a runtime folder that is a link',
      () => {
        symlinkSync(folder('elsewhere'), join(scratch, 'runtime-link'));
        return {
          env: { XDG_RUNTIME_DIR: join(scratch, 'runtime-link') },
          says: 'must be a folder of this user',
        };
      },
    ],
    [
      'a runtime folder that others may enter',
      () => {
        const open = folder('open');
        chmodSync(open, 0o755);
        return { env: { XDG_RUNTIME_DIR: open }, says: 'must be a folder of this user' };
      },
    ],
    [
      'a link planted in place of the lab folder in TMPDIR',
      () => {
        const shared = folder('tmp');
        symlinkSync(folder('victim'), join(shared, `halvane-lab-${process.getuid!()}`));
        return { env: { XDG_RUNTIME_DIR: '', TMPDIR: shared }, says: 'not a link' };
      },
    ],
  ])('refuses %s and creates nothing where it points', async (_, plant) => {
    const { env, says } = plant();
    const before = readdirDeep(scratch);
    const outcome = await refused(env);
    expect(outcome.code).toBe(1);
    expect(outcome.stderr).toContain(says);
    expect(readdirDeep(scratch)).toEqual(before);
    expect(existsSync(join(scratch, 'planted'))).toBe(false);
  });
});

/** Every path under `root`, sorted. */
function readdirDeep(root: string): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      found.push(path);
      if (lstatSync(path).isDirectory()) walk(path);
    }
  };
  walk(root);
  return found.sort();
}

describe('the running lab', () => {
  let lab: Lab;
  let framing: Server;
  beforeAll(async () => {
    lab = await startLab();
    // A page of another site that frames the lab's page, and a page of its own for contrast.
    framing = createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(
        request.url === '/own'
          ? '<p id="own">own</p>'
          : `<iframe name="lab" src="${LAB_ORIGIN}/"></iframe><iframe name="own" src="/own"></iframe>`,
      );
    });
    await new Promise<void>((resolve) => framing.listen(0, '127.0.0.1', () => resolve()));
  });
  afterAll(async () => {
    await new Promise((resolve) => framing?.close(resolve));
    await lab?.stop();
  });

  it('gave the LiveKit server its keys in a file that is gone, and keeps them out of its environment', () => {
    const args = readFileSync(`/proc/${lab.servers.livekit}/cmdline`, 'utf8').split('\0');
    const keyFile = args[args.indexOf('--key-file') + 1]!;
    expect(keyFile).toMatch(/keys\.yaml$/);
    expect(existsSync(keyFile)).toBe(false);
    const environment = readFileSync(`/proc/${lab.servers.livekit}/environ`, 'utf8');
    expect(environment).not.toContain(lab.secret);
    expect(environment).not.toContain('LIVEKIT_KEYS');
  });

  it('sends its page with frame-ancestors none, and a browser frames it nowhere', async () => {
    const response = await fetch(`${LAB_ORIGIN}/`);
    expect(response.headers.get('content-security-policy')).toBe("frame-ancestors 'none'");
    expect(response.headers.get('x-frame-options')).toBe('DENY');

    const browser = await launchChromium();
    try {
      const page = await browser.newPage();
      const { port } = framing.address() as AddressInfo;
      await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'networkidle0' });
      const [lab, own] = page.frames().filter((frame) => frame !== page.mainFrame());
      // The lab's frame holds the browser's own error page, never the lab's document.
      expect(await own!.evaluate(() => document.body.textContent)).toBe('own');
      expect(lab!.url()).not.toBe(`${LAB_ORIGIN}/`);
      expect(await lab!.evaluate(() => document.title)).not.toContain('Halvane');
    } finally {
      await browser.close();
    }
  });
});
