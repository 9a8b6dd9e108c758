// Starts the local lab (lab/start: the LiveKit server and the token service) for a test.
//
//   const lab = await startLab();
//   const tokens = await lab.seatTokens(0);      // what the lab browser client gets for seat 0
//   room.connect(LAB_SERVER_URL, tokens[0], { rtcConfig: { iceServers: [] } });
//   await lab.stop();
//
// The lab's ports are fixed, so one lab runs per machine: a second startLab() waits until the
// first lab has stopped. The API key and secret are made here and handed to lab/start, so a
// test can sign tokens of its own (an expired one, say) with lab.key and lab.secret.
//
// A desktop window reaches the lab by invitation at lab.tlsServer, trusting the certificate of
// this launch alone:
//   const window = await startDesktop({ env: lab.trustedBy });
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { LAB_ORIGIN, LAB_SERVER_URL } from '../../ui/src/voice/lab';
import { ROOT } from './paths';

export { LAB_ORIGIN, LAB_SERVER_URL };

export const LAB_START = join(ROOT, 'lab/start');

export interface LabExit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface Lab {
  /** The lab's API key for this launch. */
  readonly key: string;
  /** The lab's API secret for this launch; it stays in the test process and lab's own processes. */
  readonly secret: string;
  /** The process id of lab/start. */
  readonly pid: number;
  /** The secure signalling address that lab/start tells the host to type, wss://...:17881. */
  readonly tlsServer: string;
  /** The environment that makes a desktop window trust this launch's certificate, and no other. */
  readonly trustedBy: Record<string, string>;
  /** What lab/start printed once it was ready. */
  readonly instructions: string;
  /** The process ids of the LiveKit server, the token service and the TLS front (stunnel). */
  readonly servers: { readonly livekit: number; readonly tokens: number; readonly tls: number };
  /** Settles when lab/start has ended, however it ended. */
  readonly exited: Promise<LabExit>;
  /** The seat's three tokens by room index ("" where it joins no room), as the lab client asks. */
  seatTokens(seat: number): Promise<string[]>;
  /** What lab/start and its servers have written to standard error so far. */
  stderr(): string;
  /** Ends lab/start by its process id (SIGTERM) and waits until it and both servers are gone. */
  stop(): Promise<LabExit>;
}

// Long enough to wait for another test's lab on this machine to stop.
const START_TIMEOUT_MS = 100_000;

function alive(pid: number): boolean {
  if (pid <= 0) return false;
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function children(pid: number): number[] {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8')
      .split(' ')
      .filter(Boolean)
      .map(Number);
  } catch {
    return [];
  }
}

function command(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

async function until(done: () => boolean): Promise<void> {
  while (!done()) await new Promise((resolve) => setTimeout(resolve, 50));
}

export interface LabOptions {
  /** Another command line that starts a lab, such as lab/start run as another user. */
  command?: string[];
  /** Extra environment for it. */
  env?: Record<string, string>;
}

/** Starts lab/start and resolves once it has printed its address: both servers listen. */
export async function startLab(options: LabOptions = {}): Promise<Lab> {
  const key = `LAB${randomBytes(8).toString('hex')}`;
  const secret = randomBytes(32).toString('hex');
  const [program, ...args] = options.command ?? [LAB_START];
  const child = spawn(program!, args, {
    env: { ...process.env, ...options.env, HALVANE_LAB_KEY: key, HALVANE_LAB_SECRET: secret },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => {
    errors = (errors + chunk).slice(-64_000);
  });
  const stderr = () => errors;
  const exited = new Promise<LabExit>((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
    child.once('error', (error) => {
      errors += `${error.message}\n`;
      resolve({ code: null, signal: null });
    });
  });
  // A test process that ends without stop() still takes its lab with it.
  const orphan = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  };
  process.once('exit', orphan);

  let servers = { livekit: 0, tokens: 0, tls: 0 };
  const stop = async (): Promise<LabExit> => {
    process.removeListener('exit', orphan);
    if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
      process.kill(child.pid, 'SIGTERM');
    }
    const exit = await exited;
    // lab/start ends both servers before it exits; one that outlives it lost its lab/start to
    // SIGKILL and is ended the same way.
    const pids = Object.values(servers);
    for (const pid of pids) if (alive(pid)) process.kill(pid, 'SIGKILL');
    await until(() => !pids.some(alive));
    return exit;
  };

  let out = '';
  const ready = new Promise<void>((resolve, reject) => {
    child.stdout.setEncoding('utf8').on('data', (chunk: string) => {
      out += chunk;
      // The secret's line is the last of the instructions.
      if (/^ {2}API secret .*\n/m.test(out)) resolve();
    });
    void exited.then((exit) =>
      reject(
        new Error(`lab/start exited (${exit.code ?? exit.signal}) before it was ready:\n${errors}`),
      ),
    );
    setTimeout(
      () => reject(new Error(`the lab was not ready within ${START_TIMEOUT_MS} ms:\n${errors}`)),
      START_TIMEOUT_MS,
    ).unref();
  });

  try {
    await ready;
    const pids = children(child.pid!);
    const find = (name: string) => {
      const pid = pids.find((p) => command(p) === name);
      if (pid === undefined)
        throw new Error(`lab/start has no ${name} process: ${pids.join(', ')}`);
      return pid;
    };
    servers = {
      livekit: find('livekit-server'),
      tokens: find('token-service'),
      tls: find('stunnel'),
    };
  } catch (error) {
    await stop();
    throw error;
  }
  const printed = (pattern: RegExp) => {
    const found = pattern.exec(out)?.[1];
    if (found === undefined) throw new Error(`lab/start did not print ${pattern}:\n${out}`);
    return found;
  };

  return {
    key,
    secret,
    pid: child.pid!,
    tlsServer: printed(/^ {2}LiveKit server +(\S+)$/m),
    trustedBy: {
      QTWEBENGINE_CHROMIUM_FLAGS: printed(/QTWEBENGINE_CHROMIUM_FLAGS=(\S+) /),
    },
    instructions: out,
    servers,
    exited,
    async seatTokens(seat: number) {
      const response = await fetch(`${LAB_ORIGIN}/seat/${seat}`, {
        method: 'POST',
        headers: { 'X-Halvane': 'local' },
      });
      if (!response.ok) throw new Error(`the lab refused seat ${seat}: ${response.status}`);
      return (await response.json()) as string[];
    },
    stderr,
    stop,
  };
}
