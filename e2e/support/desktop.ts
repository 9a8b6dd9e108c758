// Starts the real desktop host under the current X display and attaches puppeteer to its page
// through the engine's remote-debugging port.
//
//   const desktop = await startDesktop();
//   await desktop.page.evaluate(() => window.__HALVANE_HOST__!.invoke('local_lab'));
//   await desktop.stop();
import { spawn } from 'node:child_process';
import { chownSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer, type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer, { type Browser, type Page } from 'puppeteer-core';
import { BUILD } from './paths';

/** What the host says on standard error, once, when it runs as root and so without the engine's
 * sandbox. */
export const SANDBOX_OFF_NOTICE =
  "Halvane runs as root, so the page engine's sandbox is off: run Halvane as your own user to keep it on.";

export const HOST_EXECUTABLE = join(BUILD, 'host/app/halvane');

/**
 * The Qt runtime the desktop suites run the window on: the current one that scripts/setup unpacks
 * into tools/qt, or with HALVANE_QT_RUNTIME=system in the test's environment Debian's Qt, as the
 * host itself chooses. ./test runs the desktop suites once on each.
 */
export type QtRuntime = 'current' | 'system';

/** The runtime HALVANE_QT_RUNTIME chooses now (a benchmark measures one after the other). */
export function chosenQtRuntime(): QtRuntime {
  const choice = process.env.HALVANE_QT_RUNTIME;
  if (!choice) return 'current';
  if (choice === 'system') return 'system';
  throw new Error(`HALVANE_QT_RUNTIME is "${choice}": leave it unset, or set it to system`);
}

/** The runtime of this test run. */
export const QT_RUNTIME: QtRuntime = chosenQtRuntime();

/** The environment that starts a host executable on `runtime`, over `env`. */
export function runtimeEnv(env: NodeJS.ProcessEnv, runtime: QtRuntime): NodeJS.ProcessEnv {
  const chosen = { ...env };
  delete chosen.LD_LIBRARY_PATH;
  if (runtime === 'system') chosen.HALVANE_QT_RUNTIME = 'system';
  else delete chosen.HALVANE_QT_RUNTIME;
  return chosen;
}

export interface DesktopOptions {
  /** Another host executable, such as one built for tests; default build/host/app/halvane. */
  executable?: string;
  /** Extra environment for the host, over the isolated defaults (QTWEBENGINE_CHROMIUM_FLAGS...). */
  env?: Record<string, string>;
  /**
   * The folder that serves the host as HOME and XDG data, config, cache and runtime folders.
   * Pass the same folder again to start the host over with its page storage; the caller then
   * removes it. Without it, a fresh folder is made and removed by stop().
   */
  dataDir?: string;
  /**
   * Runs once the host is spawned, before anything attaches to its engine: for a measurement that
   * an attached DevTools client would disturb, since its agents take time and memory in the page
   * and in the host.
   */
  beforeAttach?: (pid: number) => Promise<void>;
  /** The Qt runtime to start the host on; default the one HALVANE_QT_RUNTIME chooses. */
  runtime?: QtRuntime;
  /** Runs the host as this user and group (setpriv), in a data folder of that user's own. */
  user?: { uid: number; gid: number };
  /**
   * The cores (a taskset list, "0-1") the host and every engine process it starts may run on;
   * default HALVANE_GAME_CORES, which scripts/busy-game sets to the cores its stand-in game holds.
   */
  cores?: string;
}

export interface DesktopExit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface Desktop {
  readonly pid: number;
  /** The remote-debugging address, for a connection of a test's own. */
  readonly browserURL: string;
  readonly browser: Browser;
  /** The window's page, at halvane://app/index.html. */
  readonly page: Page;
  readonly dataDir: string;
  /** Settles when the host process has ended, however it ended. */
  readonly exited: Promise<DesktopExit>;
  /** What the host has written to standard error so far. */
  stderr(): string;
  /** Ends the host by its process id (SIGTERM, then SIGKILL) and waits until it is gone. */
  stop(): Promise<DesktopExit>;
}

const START_TIMEOUT_MS = 60_000;

/** A TCP port on 127.0.0.1 that nothing listens on just now. */
export async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

export function isolatedEnv(
  dataDir: string,
  port: number,
  extra: Record<string, string>,
  qt: QtRuntime = chosenQtRuntime(),
) {
  const runtime = join(dataDir, 'runtime');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env: NodeJS.ProcessEnv = {
    ...runtimeEnv(process.env, qt),
    HOME: dataDir,
    XDG_DATA_HOME: join(dataDir, 'data'),
    XDG_CONFIG_HOME: join(dataDir, 'config'),
    XDG_CACHE_HOME: join(dataDir, 'cache'),
    XDG_RUNTIME_DIR: runtime,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...extra,
  };
  // The window lives on the test's X display; a Wayland session of the user's would hand the
  // host that desktop's shortcut portal. A test of the portal gives its own.
  if (!('WAYLAND_DISPLAY' in extra)) delete env.WAYLAND_DISPLAY;
  // The host decides about the sandbox itself.
  if (!('QTWEBENGINE_DISABLE_SANDBOX' in extra)) delete env.QTWEBENGINE_DISABLE_SANDBOX;
  return env;
}

async function waitForDevTools(port: number, exited: Promise<DesktopExit>, stderr: () => string) {
  const deadline = Date.now() + START_TIMEOUT_MS;
  let gone: DesktopExit | undefined;
  void exited.then((exit) => (gone = exit));
  for (;;) {
    if (gone) {
      throw new Error(
        `the host exited (${gone.code ?? gone.signal}) before it was ready:\n${stderr()}`,
      );
    }
    try {
      const response = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (response.ok) return;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) {
      throw new Error(
        `the host opened no remote-debugging port within ${START_TIMEOUT_MS} ms:\n${stderr()}`,
      );
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Starts the host on $DISPLAY (run tests under scripts/xvfb) and attaches to its page. */
export async function startDesktop(options: DesktopOptions = {}): Promise<Desktop> {
  if (!process.env.DISPLAY) {
    throw new Error('DISPLAY is not set: run desktop tests under scripts/xvfb');
  }
  const ownDataDir = options.dataDir === undefined;
  const user = options.user;
  // Another user may not enter this process's own temporary folder.
  const dataDir =
    options.dataDir ?? mkdtempSync(join(user ? '/tmp' : tmpdir(), 'halvane-desktop-'));
  const port = await freePort();
  const executable = options.executable ?? HOST_EXECUTABLE;
  if (!existsSync(executable)) {
    throw new Error(`${executable} is missing: build it with cmake --build build`);
  }
  const env = isolatedEnv(dataDir, port, options.env ?? {}, options.runtime);
  if (user) {
    for (const path of [dataDir, join(dataDir, 'runtime')]) chownSync(path, user.uid, user.gid);
  }
  const cores = options.cores ?? process.env.HALVANE_GAME_CORES;
  // setpriv and taskset each run the host in their own place, so the process id stays the host's.
  const command = [
    ...(cores ? ['taskset', '-c', cores] : []),
    ...(user ? ['setpriv', `--reuid=${user.uid}`, `--regid=${user.gid}`, '--clear-groups'] : []),
    executable,
  ];
  const [program, ...args] = command;
  const child = spawn(program!, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => {
    errors = (errors + chunk).slice(-64_000);
  });
  const stderr = () => errors;
  const exited = new Promise<DesktopExit>((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
    child.once('error', (error) => {
      errors += `${error.message}\n`;
      resolve({ code: null, signal: null });
    });
  });
  const removeOwnData = () => {
    if (ownDataDir) rmSync(dataDir, { recursive: true, force: true });
  };

  let browser: Browser | undefined;
  const stop = async (): Promise<DesktopExit> => {
    if (browser?.connected) await browser.disconnect();
    if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
      process.kill(child.pid, 'SIGTERM');
      const timer = setTimeout(() => {
        if (child.exitCode === null && child.signalCode === null)
          process.kill(child.pid!, 'SIGKILL');
      }, 10_000);
      await exited;
      clearTimeout(timer);
    }
    const exit = await exited;
    removeOwnData();
    return exit;
  };

  try {
    await options.beforeAttach?.(child.pid!);
    await waitForDevTools(port, exited, stderr);
    const browserURL = `http://127.0.0.1:${port}`;
    browser = await puppeteer.connect({ browserURL, defaultViewport: null });
    const target = await browser.waitForTarget(
      (t) => t.type() === 'page' && t.url().startsWith('halvane://app/'),
      { timeout: START_TIMEOUT_MS },
    );
    const page = await target.page();
    if (!page) throw new Error('the halvane://app target has no page');
    return {
      pid: child.pid!,
      browserURL,
      browser,
      page,
      dataDir,
      exited,
      stderr,
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
