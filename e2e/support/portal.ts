// The desktop's global-shortcuts portal on a private D-Bus session bus: Debian's real
// xdg-desktop-portal in front of build/host/input/stand-in-shortcuts-portal as the desktop's
// backend. Nothing of a user's own session is touched: the bus, its configuration and the
// portal's backend list live in a folder of the test's, and the bus starts no services.
//
//   const portal = await startPortal();
//   const desktop = await startDesktop({ env: portal.hostEnv });
//   await portal.send('press talk-1');   // wall-clock ms just before Activated went out
//   await portal.next('bind ');          // the next line the backend printed that starts so
//   await portal.stop();
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { BUILD } from './paths';

export const PORTAL_BACKEND = join(BUILD, 'host/input/stand-in-shortcuts-portal');
export const XDG_DESKTOP_PORTAL = '/usr/libexec/xdg-desktop-portal';

const BACKEND_NAME = 'org.freedesktop.impl.portal.desktop.halvanetest';
const DESKTOP = 'halvane-test';
const START_TIMEOUT_MS = 15_000;

export interface Portal {
  /** The host's environment for this bus, as on a Wayland session. */
  readonly hostEnv: Record<string, string>;
  /** Runs a backend command; resolves with the wall-clock time (ms) just before it acted. */
  send(command: string): Promise<number>;
  /** The next line the backend prints that starts with `prefix`, after those already taken. */
  next(prefix: string): Promise<string>;
  stop(): Promise<void>;
}

export interface PortalOptions {
  /** The backend offers no global shortcuts: its portal file names another interface. */
  withoutShortcuts?: boolean;
}

const busConfig = (dir: string) => `<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

function lines(child: ChildProcess, name: string, log: () => string) {
  const seen: string[] = [];
  const waiting: { prefix: string; resolve(line: string): void; reject(e: Error): void }[] = [];
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  void exited.then(() => {
    for (const w of waiting.splice(0)) {
      w.reject(new Error(`${name} ended while waiting for "${w.prefix}": ${log()}`));
    }
  });
  createInterface({ input: child.stdout! }).on('line', (line) => {
    const i = waiting.findIndex((w) => line.startsWith(w.prefix));
    if (i >= 0) waiting.splice(i, 1)[0]!.resolve(line);
    else seen.push(line);
  });
  const next = (prefix: string, timeout = START_TIMEOUT_MS) => {
    const i = seen.findIndex((line) => line.startsWith(prefix));
    if (i >= 0) return Promise.resolve(seen.splice(i, 1)[0]!);
    return new Promise<string>((resolve, reject) => {
      const timer = setTimeout(
        () =>
          reject(new Error(`${name} printed no "${prefix}" line: ${seen.join(' | ')} ${log()}`)),
        timeout,
      );
      waiting.push({
        prefix,
        resolve: (line) => (clearTimeout(timer), resolve(line)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
    });
  };
  return { next, exited };
}

async function stopChild(child: ChildProcess, exited: Promise<void>) {
  if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
    process.kill(child.pid, 'SIGTERM');
  }
  await exited;
}

export async function startPortal(options: PortalOptions = {}): Promise<Portal> {
  const dir = mkdtempSync(join(tmpdir(), 'halvane-portal-'));
  writeFileSync(join(dir, 'bus.conf'), busConfig(dir));
  mkdirSync(join(dir, 'portals'));
  const iface = options.withoutShortcuts
    ? 'org.freedesktop.impl.portal.Inhibit'
    : 'org.freedesktop.impl.portal.GlobalShortcuts';
  writeFileSync(
    join(dir, 'portals', `${DESKTOP}.portal`),
    `[portal]\nDBusName=${BACKEND_NAME}\nInterfaces=${iface}\nUseIn=${DESKTOP}\n`,
  );

  const started: { child: ChildProcess; exited: Promise<void> }[] = [];
  const stop = async () => {
    for (const { child, exited } of started.reverse()) await stopChild(child, exited);
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    // The bus prints its address once it listens.
    const bus = spawn(
      'dbus-daemon',
      ['--config-file', join(dir, 'bus.conf'), '--nofork', '--print-address=1'],
      {
        stdio: ['ignore', 'pipe', 'pipe'],
      },
    );
    let busErrors = '';
    bus.stderr!.setEncoding('utf8').on('data', (c: string) => (busErrors += c));
    const busLines = lines(bus, 'dbus-daemon', () => busErrors);
    started.push({ child: bus, exited: busLines.exited });
    const address = await busLines.next('unix:');
    const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };

    const backend = spawn(PORTAL_BACKEND, [BACKEND_NAME], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let backendErrors = '';
    backend.stderr!.setEncoding('utf8').on('data', (c: string) => (backendErrors += c));
    backend.once(
      'error',
      (e) => (backendErrors += `${e.message} (build it: cmake --build build)\n`),
    );
    const backendLines = lines(backend, 'stand-in-shortcuts-portal', () => backendErrors);
    started.push({ child: backend, exited: backendLines.exited });
    await backendLines.next('ready');

    const portal = spawn(XDG_DESKTOP_PORTAL, [], {
      env: { ...env, XDG_DESKTOP_PORTAL_DIR: join(dir, 'portals'), XDG_CURRENT_DESKTOP: DESKTOP },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let portalErrors = '';
    portal.stderr!.setEncoding('utf8').on('data', (c: string) => (portalErrors += c));
    portal.once('error', (e) => (portalErrors += `${e.message} (scripts/setup installs it)\n`));
    const portalExited = new Promise<void>((resolve) => portal.once('exit', () => resolve()));
    started.push({ child: portal, exited: portalExited });
    await waitForName(env, 'org.freedesktop.portal.Desktop', () => portalErrors);

    // Commands are answered in order, one "reply" line each.
    const send = async (command: string) => {
      backend.stdin!.write(`${command}\n`);
      const reply = await backendLines.next('reply ');
      if (!reply.startsWith('reply ok ')) {
        throw new Error(`stand-in-shortcuts-portal "${command}": ${reply}`);
      }
      return Number(reply.slice('reply ok '.length));
    };
    return {
      hostEnv: {
        DBUS_SESSION_BUS_ADDRESS: address,
        WAYLAND_DISPLAY: 'wayland-halvane-test',
        QT_QPA_PLATFORM: 'xcb',
      },
      send,
      next: (prefix) => backendLines.next(prefix),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Waits until `name` has an owner on the bus of `env`. */
async function waitForName(env: NodeJS.ProcessEnv, name: string, log: () => string) {
  const deadline = Date.now() + START_TIMEOUT_MS;
  for (;;) {
    const owned = await new Promise<boolean>((resolve) => {
      const probe = spawn(
        'dbus-send',
        [
          '--session',
          '--print-reply',
          '--dest=org.freedesktop.DBus',
          '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner',
          `string:${name}`,
        ],
        { env, stdio: ['ignore', 'pipe', 'ignore'] },
      );
      let out = '';
      probe.stdout.setEncoding('utf8').on('data', (c: string) => (out += c));
      probe.once('exit', () => resolve(out.includes('boolean true')));
      probe.once('error', () => resolve(false));
    });
    if (owned) return;
    if (Date.now() > deadline) throw new Error(`${name} did not appear on the bus: ${log()}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
