// The native self-test in real windows on the test's X display: the test host runs it against the
// local lab, its talk keys pressed through XTest into the real global shortcuts; the product host
// answers "start" with false and the test goes no further.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import {
  createServer,
  type IncomingHttpHeaders,
  type IncomingMessage,
  type Server,
  type ServerResponse,
} from 'node:http';
import { createInterface } from 'node:readline';
import { afterEach, describe, expect, it } from 'vitest';
import { HOST_EXECUTABLE, startDesktop, type Desktop } from './support/desktop';
import { startLab, type Lab } from './support/lab';
import { startTestHost, TEST_HOST_EXECUTABLE, type TestHostRun } from './support/test-host';

const CAPABLE = 'secure=true mic=true rtc=true';
// A run takes about 15 s; the rest is for another lab on this machine to stop and free its ports.
const RUN_TIMEOUT_MS = 240_000;

const stops: (() => Promise<unknown>)[] = [];
afterEach(async () => {
  for (const stop of stops.splice(0).reverse()) await stop();
});

function needs(file: string) {
  if (!existsSync(file)) throw new Error(`${file} is missing: build it with cmake --build build`);
}

async function runToEnd(extra: Record<string, string> = {}) {
  needs(TEST_HOST_EXECUTABLE);
  const run: TestHostRun = startTestHost(extra);
  stops.push(() => run.stop());
  const result = await run.finished;
  return { ...result, stderr: run.stderr() };
}

describe('the test host', () => {
  it(
    'joins the lab with the tone, routes both talk keys through the real X server, and leaves',
    async () => {
      const lab: Lab = await startLab();
      stops.push(() => lab.stop());
      const { code, lines, stderr } = await runToEnd();
      expect(lines, stderr).toEqual([
        'start',
        CAPABLE,
        'sample TX · Squad A',
        'key1down',
        'sample TX · Shared Radio',
        'key1up',
        'sample TX · Squad A',
        'key2down',
        'sample TX · All Players',
        'key2up',
        'sample TX · Squad A',
        'done',
      ]);
      expect(code).toBe(0);
    },
    RUN_TIMEOUT_MS,
  );

  it(
    'reports the token service refusing the seat',
    async () => {
      const refusal = await refusingTokenService();
      stops.push(() => refusal.stop());
      const { code, lines, stderr } = await runToEnd();
      expect(lines, stderr).toEqual(['start', CAPABLE, 'failed Seat unavailable']);
      expect(code).toBe(1);
      // The request came from the window itself, as the lab client's would.
      expect(refusal.requests).toContainEqual(
        expect.objectContaining({
          method: 'POST',
          url: '/seat/0',
          origin: 'halvane://app',
          halvane: 'local',
        }),
      );
    },
    RUN_TIMEOUT_MS,
  );

  it(
    'reports a window without microphone capture before it touches anything',
    async () => {
      const { code, lines, stderr } = await runToEnd({ HALVANE_TEST_HOST_NO_CAPTURE: '1' });
      expect(lines, stderr).toEqual([
        'start',
        'secure=true mic=false rtc=true',
        'failed missing microphone API',
      ]);
      expect(code).toBe(1);
    },
    RUN_TIMEOUT_MS,
  );
});

describe('the product host', () => {
  it(
    'asks "start" once, hears false, and the test flag stays unset',
    async () => {
      needs(HOST_EXECUTABLE);
      const desktop: Desktop = await startDesktop();
      stops.push(() => desktop.stop());
      const { page } = desktop;
      // The bridge is frozen and fixed on the window, so its invoke cannot be wrapped once it is
      // there. A script that runs before the host's bridge script wraps it as it is defined; the
      // document is then loaded again so that its interface starts under the count.
      await page.evaluateOnNewDocument(() => {
        const calls: { name: string; args: unknown }[] = [];
        const define = Object.defineProperty;
        Object.defineProperty = function <T>(
          target: T,
          key: PropertyKey,
          descriptor: PropertyDescriptor,
        ) {
          if (target === (window as unknown) && key === '__HALVANE_HOST__') {
            Object.defineProperty = define;
            const bridge = descriptor.value as NonNullable<Window['__HALVANE_HOST__']>;
            const counted = Object.freeze({
              invoke(name: string, args?: Record<string, unknown>) {
                calls.push({ name, args });
                return bridge.invoke(name, args);
              },
              listen: bridge.listen,
            });
            return define(target, key, { ...descriptor, value: counted });
          }
          return define(target, key, descriptor);
        } as typeof Object.defineProperty;
        define(window, '__hostCalls', { value: calls });
      });
      await page.reload({ waitUntil: 'load' });
      await page.waitForSelector('.lobby');
      const calls = () =>
        page.evaluate(
          () =>
            (window as unknown as { __hostCalls: { name: string; args: unknown }[] }).__hostCalls,
        );
      await page.waitForFunction(() =>
        (window as unknown as { __hostCalls: { name: string }[] }).__hostCalls.some(
          (c) => c.name === 'diagnostic',
        ),
      );
      // Long enough for a run to have sent its capability message and set the flag.
      await new Promise((resolve) => setTimeout(resolve, 2000));
      const recorded = await calls();
      expect(recorded.map((c) => c.name)).toContain('local_lab');
      expect(recorded.filter((c) => c.name === 'diagnostic')).toEqual([
        { name: 'diagnostic', args: { message: 'start' } },
      ]);
      expect(await page.evaluate(() => window.__halvaneTestSource)).toBeUndefined();
    },
    RUN_TIMEOUT_MS,
  );
});

interface SeenRequest {
  method: string;
  url: string;
  origin: string | undefined;
  halvane: string | undefined;
}

/**
 * A stand-in for the lab's token service on its address that refuses every seat with 403, with the
 * lab's answers to the desktop window's preflight. It takes the lab's machine-wide lock first, so
 * it never meets a real lab on the port.
 */
async function refusingTokenService() {
  const lock: ChildProcess = spawn(
    'flock',
    [`${process.env.TMPDIR ?? '/tmp'}/halvane-lab.lock`, 'sh', '-c', 'echo locked; exec cat'],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  await new Promise<void>((resolve, reject) => {
    createInterface({ input: lock.stdout! }).once('line', () => resolve());
    lock.once('exit', (code) =>
      reject(new Error(`flock ended (${code}) before it held the lab lock`)),
    );
  });
  const requests: SeenRequest[] = [];
  const header = (headers: IncomingHttpHeaders, name: string) =>
    headers[name] as string | undefined;
  const answer = (req: IncomingMessage, res: ServerResponse) => {
    requests.push({
      method: req.method!,
      url: req.url!,
      origin: header(req.headers, 'origin'),
      halvane: header(req.headers, 'x-halvane'),
    });
    const cors = { 'Access-Control-Allow-Origin': 'halvane://app', Vary: 'Origin' };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        ...cors,
        'Access-Control-Allow-Methods': 'POST',
        'Access-Control-Allow-Headers': 'X-Halvane',
        'Access-Control-Allow-Private-Network': 'true',
      });
    } else {
      res.writeHead(403, { ...cors, 'Content-Type': 'text/plain' });
    }
    res.end();
  };
  const unlock = async () => {
    const gone = new Promise((resolve) => lock.once('exit', resolve));
    lock.stdin!.end();
    await gone;
  };
  let server: Server;
  try {
    server = await listenOnLabPort(answer);
  } catch (error) {
    await unlock();
    throw error;
  }
  return {
    requests,
    async stop() {
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
      await unlock();
    },
  };
}

/**
 * Binds the token service's address. With the lab lock held no lab listens there; a lab that has
 * only just stopped may still be letting go of the port, so binding is tried again for a while.
 */
async function listenOnLabPort(
  answer: (req: IncomingMessage, res: ServerResponse) => void,
): Promise<Server> {
  const deadline = Date.now() + 90_000;
  for (;;) {
    const server = createServer(answer);
    try {
      await new Promise<void>((resolve, reject) => {
        server.once('error', reject);
        server.listen(17883, '127.0.0.1', () => resolve());
      });
      return server;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EADDRINUSE' || Date.now() > deadline) {
        throw new Error(
          `cannot stand in for the token service on 127.0.0.1:17883: ${String(error)}`,
        );
      }
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  }
}
