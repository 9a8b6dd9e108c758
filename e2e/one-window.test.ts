// The window as a desktop citizen, under openbox: one window per profile that a second launch
// raises, halvane: links opened by the desktop's own xdg-open into the running window's lobby,
// and the Compact view kept above a focused game without taking its focus.
import { execFile, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'puppeteer-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { HOST_EXECUTABLE, isolatedEnv, startDesktop, type Desktop } from './support/desktop';
import { startGame, type Game } from './support/game';
import { clickButton, lobbyOutcome, pasteInvitation, waitForLobby } from './support/lobby';
import { ROOT } from './support/paths';
import {
  findWindow,
  startWindowManager,
  windowProperty,
  xdotool,
  type WindowManager,
} from './support/xwindow';

const run = promisify(execFile);
const SERVER = 'wss://lab.localhost:17881';
const SERVER_HOST = 'lab.localhost:17881';
/** An "HL2" code's media key field: 32 bytes in base64url. */
const MEDIA_KEY = Buffer.alloc(32, 7).toString('base64url');
const DAMAGED = 'Invalid invitation. Ask the host for a fresh copy.';
/** The window manager carries a request out in milliseconds; a loaded machine may take longer. */
const POLL = { timeout: 10_000 };

let manager: WindowManager;
const started: Desktop[] = [];
const scratch: string[] = [];
let game: Game | undefined;

beforeAll(async () => {
  manager = await startWindowManager();
});

afterEach(async () => {
  await game?.close();
  game = undefined;
  await Promise.all(started.splice(0).map((desktop) => desktop.stop()));
  scratch.splice(0).forEach((dir) => rmSync(dir, { recursive: true, force: true }));
});

afterAll(async () => {
  await manager?.stop();
});

async function open(dataDir?: string): Promise<Desktop> {
  const desktop = await startDesktop({ dataDir });
  started.push(desktop);
  await waitForLobby(desktop.page);
  return desktop;
}

/** A profile folder of the test's own, which outlives one window on it. */
function profile(): string {
  const dir = mkdtempSync(join(tmpdir(), 'halvane-profile-'));
  scratch.push(dir);
  return dir;
}

const visibleHalvaneWindows = async () =>
  (await xdotool('search', '--onlyvisible', '--class', 'Halvane').catch(() => ''))
    .split('\n')
    .filter(Boolean);

const hex = (id: string) => `0x${Number(id).toString(16)}`;
const focused = async () => hex(await xdotool('getwindowfocus', '-f'));
/** The managed windows, bottom to top, as the window manager stacks them. */
async function stacking(): Promise<string[]> {
  const { stdout } = await run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
  return (stdout.split('#')[1] ?? '').split(',').map((id) => hex(id.trim()));
}

interface Launch {
  /** The exit status, or 'running' when the launch had not ended within the second. */
  exit: number | null | 'running';
  stderr: string;
}

/** Launches Halvane again on the profile of `desktop`, as a menu or a link would. */
async function launchAgain(desktop: Desktop, args: string[] = []): Promise<Launch> {
  const child = spawn(HOST_EXECUTABLE, args, {
    env: isolatedEnv(desktop.dataDir, 0, {}),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => (stderr += chunk));
  const exit = await new Promise<Launch['exit']>((resolve) => {
    const late = setTimeout(() => resolve('running'), 1000);
    child.once('exit', (code) => {
      clearTimeout(late);
      resolve(code);
    });
  });
  if (exit === 'running') child.kill('SIGKILL');
  return { exit, stderr };
}

/** Seat passes signed by the window's own host, for codes that pass the parser. */
const signPasses = (page: Page) =>
  page.evaluate(
    () =>
      window.__HALVANE_HOST__!.invoke('invites', {
        key: 'APIkey',
        secret: 'a-project-secret-of-thirty-two-chars',
      }) as Promise<string[]>,
  );
const codeOf = (passes: string[], seat: number) => `HL2~${SERVER}~${MEDIA_KEY}~${passes[seat]}`;
/** A code whose squad pass has a "=" in it, which no pass may hold. */
const damagedCodeOf = (passes: string[], seat: number) =>
  `HL2~${SERVER}~${MEDIA_KEY}~${passes[seat]!.replace('.', '=')}`;
const sessionSeat = (page: Page) =>
  page.waitForSelector('.invite-bar strong').then((e) => e!.evaluate((s) => s.textContent));
const inviteField = (page: Page) =>
  page.$eval('textarea[name="invite"]', (e) => (e as HTMLTextAreaElement).value);

describe('one window per profile', () => {
  it('a second launch on the profile exits 0 within a second and raises the one window', async () => {
    const desktop = await open();
    const window = hex(await findWindow(desktop.pid, 'Halvane'));
    game = await startGame();
    const gameWindow = await focused();
    expect((await stacking()).at(-1)).toBe(gameWindow);

    expect(await launchAgain(desktop)).toEqual({ exit: 0, stderr: '' });
    await expect.poll(stacking, POLL).toSatisfy((stack: string[]) => stack.at(-1) === window);
    await expect.poll(focused, POLL).toBe(window);
    expect(await visibleHalvaneWindows()).toHaveLength(1);
  });

  it('two profiles give two windows', async () => {
    await Promise.all([open(), open()]);
    expect(await visibleHalvaneWindows()).toHaveLength(2);
  });

  it('a socket left by a killed window is taken over by the next window on the profile', async () => {
    const dataDir = profile();
    const killed = await open(dataDir);
    process.kill(killed.pid, 'SIGKILL');
    await killed.exited;
    expect(readdirSync(join(dataDir, 'runtime')).filter((f) => f.endsWith('.socket'))).toHaveLength(
      1,
    );

    const desktop = await open(dataDir);
    expect(await visibleHalvaneWindows()).toHaveLength(1);
    expect((await launchAgain(desktop)).exit).toBe(0);
    expect(await visibleHalvaneWindows()).toHaveLength(1);
  });

  it('drops oversized and malformed messages; a well-formed one still gets through', async () => {
    const desktop = await open();
    const runtime = join(desktop.dataDir, 'runtime');
    const socket = join(
      runtime,
      readdirSync(runtime).find((f) => f.endsWith('.socket'))!,
    );
    // Each "invitation" event the page hears is one message the window took.
    await desktop.page.evaluate(() => {
      const seen = window as unknown as { taken: number };
      seen.taken = 0;
      return window.__HALVANE_HOST__!.listen('invitation', () => seen.taken++);
    });
    const send = (bytes: Buffer) =>
      new Promise<void>((resolve, reject) => {
        const peer = connect(socket, () => peer.end(bytes));
        peer.on('error', reject);
        peer.on('close', () => resolve());
      });
    for (const message of [
      Buffer.from(`HL1~${'A'.repeat(5000)}\n`),
      Buffer.from('HL1~two\nlines\n'),
      Buffer.from('HL1~no-line-feed'),
      Buffer.from('HL1~a control\x01character\n'),
      Buffer.from([0x48, 0x4c, 0x31, 0xff, 0x0a]),
    ]) {
      await send(message);
    }
    await send(Buffer.from('HL1~well-formed\n'));
    expect(await lobbyOutcome(desktop.page)).toEqual({
      alert: 'Paste the complete Halvane invitation.',
    });
    expect(await inviteField(desktop.page)).toBe('HL1~well-formed');
    expect(await desktop.page.evaluate(() => (window as unknown as { taken: number }).taken)).toBe(
      1,
    );
  });
});

describe('halvane: links', () => {
  /** The package's desktop entry in the profile's data folder, registered as the desktop does. */
  async function installEntry(desktop: Desktop) {
    const applications = join(desktop.dataDir, 'data', 'applications');
    mkdirSync(applications, { recursive: true });
    copyFileSync(
      join(ROOT, 'packaging/local.halvane.pilot.desktop'),
      join(applications, 'local.halvane.pilot.desktop'),
    );
    await run('update-desktop-database', [applications]);
    // The entry runs `halvane`: the executable under test, found on the PATH.
    const bin = join(desktop.dataDir, 'bin');
    mkdirSync(bin);
    symlinkSync(HOST_EXECUTABLE, join(bin, 'halvane'));
    const env: NodeJS.ProcessEnv = {
      ...isolatedEnv(desktop.dataDir, 0, {}),
      PATH: `${bin}:${process.env.PATH}`,
    };
    // No desktop environment: xdg-open takes the handler from the registered entries.
    for (const name of [
      'XDG_CURRENT_DESKTOP',
      'DESKTOP_SESSION',
      'KDE_FULL_SESSION',
      'GNOME_DESKTOP_SESSION_ID',
    ]) {
      delete env[name];
    }
    return (link: string) => run('xdg-open', [link], { env });
  }

  it('xdg-open fills the running window with the code and shows its seat; a bad link shows the parser message', async () => {
    const desktop = await open();
    const xdgOpen = await installEntry(desktop);
    const passes = await signPasses(desktop.page);

    await xdgOpen(`halvane:${codeOf(passes, 5)}`);
    expect(await sessionSeat(desktop.page)).toBe('Squad B · Player 2');
    expect(await desktop.page.$eval('.invite-bar', (bar) => bar.textContent)).toContain(
      SERVER_HOST,
    );
    // Reviewed, not joined.
    expect(await desktop.page.$eval('.join', (bar) => bar.textContent)).toContain(
      'Desktop · Offline',
    );

    const damaged = damagedCodeOf(passes, 6);
    await xdgOpen(`halvane:${damaged}`);
    expect(await lobbyOutcome(desktop.page)).toEqual({ alert: DAMAGED });
    expect(await inviteField(desktop.page)).toBe(damaged);
    expect(await visibleHalvaneWindows()).toHaveLength(1);
  });
});

describe('Compact on top', () => {
  const netWmState = async (window: string) => windowProperty(window, '_NET_WM_STATE');

  it('pinned, it stays above a focused and clicked game, which keeps the focus', async () => {
    const desktop = await open();
    const window = hex(await findWindow(desktop.pid, 'Halvane'));
    await pasteInvitation(desktop.page, codeOf(await signPasses(desktop.page), 2));
    await sessionSeat(desktop.page);
    await clickButton(desktop.page, 'Compact');

    game = await startGame();
    const gameWindow = await focused();
    // Clicked from within the page: the game keeps the X focus throughout.
    await clickButton(desktop.page, 'Keep on top');
    await expect.poll(() => netWmState(window), POLL).toContain('_NET_WM_STATE_ABOVE');
    await expect.poll(stacking, POLL).toSatisfy((stack: string[]) => stack.at(-1) === window);
    expect(await focused()).toBe(gameWindow);

    await xdotool('mousemove', '--window', String(Number(gameWindow)), '20', '20', 'click', '1');
    await game.take();
    expect((await stacking()).at(-1)).toBe(window);
    expect(await focused()).toBe(gameWindow);
    expect(hex(await findWindow(desktop.pid, 'Halvane'))).toBe(window);

    // Expand lets go of the window; Compact again keeps it above, as remembered.
    await clickButton(desktop.page, 'Expand');
    await expect.poll(() => netWmState(window), POLL).not.toContain('_NET_WM_STATE_ABOVE');
    await clickButton(desktop.page, 'Compact');
    await expect.poll(() => netWmState(window), POLL).toContain('_NET_WM_STATE_ABOVE');
  });
});
