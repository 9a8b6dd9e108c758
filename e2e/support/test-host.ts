// Runs build/host/app/halvane-test-host, the desktop host built for the self-test, on the current
// X display with a data folder of its own, and collects the messages it prints.
//
//   const run = startTestHost();
//   const { code, lines } = await run.finished;   // exit status and one line per page message
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD } from './paths';
import { chosenQtRuntime, runtimeEnv } from './desktop';

export const TEST_HOST_EXECUTABLE = join(BUILD, 'host/app/halvane-test-host');
export const BLANK_PAGE_EXECUTABLE = join(BUILD, 'host/app/halvane-blank-page');

/** The engine's fake capture devices; the self-test replaces the microphone with a tone anyway. */
export const FAKE_MEDIA_FLAGS = '--use-fake-device-for-media-stream --use-fake-ui-for-media-stream';

export interface TestHostRun {
  readonly pid: number;
  /** Settles when the host has ended: its status and the lines it printed on standard output. */
  readonly finished: Promise<{
    code: number | null;
    signal: NodeJS.Signals | null;
    lines: string[];
  }>;
  /** The lines printed on standard output so far. */
  lines(): string[];
  stderr(): string;
  /** Ends the host by its process id, if it still runs, and waits for it. */
  stop(): Promise<void>;
}

/** The isolated environment of one host run: HOME and the XDG folders inside `dataDir`. */
function hostEnv(dataDir: string, extra: Record<string, string> = {}): NodeJS.ProcessEnv {
  const runtime = join(dataDir, 'runtime');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = runtimeEnv(process.env, chosenQtRuntime());
  // The host turns the engine's sandbox off itself, only when it runs as root.
  delete env.QTWEBENGINE_DISABLE_SANDBOX;
  delete env.QTWEBENGINE_REMOTE_DEBUGGING;
  return {
    ...env,
    HOME: dataDir,
    XDG_DATA_HOME: join(dataDir, 'data'),
    XDG_CONFIG_HOME: join(dataDir, 'config'),
    XDG_CACHE_HOME: join(dataDir, 'cache'),
    XDG_RUNTIME_DIR: runtime,
    QTWEBENGINE_CHROMIUM_FLAGS: FAKE_MEDIA_FLAGS,
    ...extra,
  };
}

/** Starts the test host on $DISPLAY (run under scripts/xvfb). */
export function startTestHost(
  extra: Record<string, string> = {},
  executable = TEST_HOST_EXECUTABLE,
  args: string[] = [],
): TestHostRun {
  if (!process.env.DISPLAY)
    throw new Error('DISPLAY is not set: run desktop tests under scripts/xvfb');
  const dataDir = mkdtempSync(join(tmpdir(), 'halvane-test-host-'));
  const child = spawn(executable, args, {
    env: hostEnv(dataDir, extra),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let errors = '';
  child.stdout.setEncoding('utf8').on('data', (chunk: string) => (out += chunk));
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => {
    errors = (errors + chunk).slice(-64_000);
  });
  const finished = new Promise<{
    code: number | null;
    signal: NodeJS.Signals | null;
    lines: string[];
  }>((resolve) => {
    child.once('close', (code, signal) => {
      rmSync(dataDir, { recursive: true, force: true });
      resolve({ code, signal, lines: out.split('\n').filter(Boolean) });
    });
    child.once('error', (error) => {
      errors += `${error.message} (build it: cmake --build build --target halvane-test-host)\n`;
    });
  });
  return {
    pid: child.pid ?? -1,
    finished,
    lines: () => out.split('\n').filter(Boolean),
    stderr: () => errors,
    async stop() {
      if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
        process.kill(child.pid, 'SIGTERM');
      }
      await finished;
    },
  };
}
