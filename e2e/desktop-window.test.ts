// The real desktop host under Xvfb with a window manager: its window, the embedded document, the
// command bridge, storage across runs, closing, and start-up failures. What the page may reach
// and its background rates are in desktop-window-page.test.ts.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { createServer, type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import jpeg from 'jpeg-js';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  HOST_EXECUTABLE,
  QT_RUNTIME,
  SANDBOX_OFF_NOTICE,
  startDesktop,
  type Desktop,
} from './support/desktop';
import { isRoot } from './support/chromium';
import { BUILD, ROOT, UI_DOCUMENT } from './support/paths';
import {
  closeWindow,
  findWindow,
  startWindowManager,
  windowProperty,
  windowImage,
  windowSize,
  xdotool,
  type WindowManager,
} from './support/xwindow';
import { sleep, until } from './support/wait';

let manager: WindowManager | undefined;
let desktop: Desktop;
let windowId: string;

beforeAll(async () => {
  manager = await startWindowManager();
  desktop = await startDesktop();
  windowId = await findWindow(desktop.pid, 'Halvane');
});

afterAll(async () => {
  await desktop?.stop();
  await manager?.stop();
});

const innerSize = (page: Page) => page.evaluate(() => ({ width: innerWidth, height: innerHeight }));

async function resizeTo(width: number, height: number) {
  await xdotool('windowsize', windowId, String(width), String(height));
  // The page sees the new size once the window manager has answered the request.
  const wanted = await until('the window manager to settle the size', async () => {
    const [x, page] = await Promise.all([windowSize(windowId), innerSize(desktop.page)]);
    return x.width === page.width && x.height === page.height ? x : undefined;
  });
  return wanted;
}

describe('the window', () => {
  it('is titled Halvane, 1080 by 780 inside, focused and in its normal state at start', async () => {
    expect(await xdotool('getwindowname', windowId)).toBe('Halvane');
    expect(await windowProperty(windowId, 'WM_CLASS')).toContain('"Halvane"');
    expect(await windowSize(windowId)).toEqual({ width: 1080, height: 780 });
    expect(await innerSize(desktop.page)).toEqual({ width: 1080, height: 780 });
    expect(await xdotool('getactivewindow')).toBe(windowId);
    expect(await desktop.page.evaluate(() => document.hasFocus())).toBe(true);
    const state = await windowProperty(windowId, '_NET_WM_STATE');
    expect(state).not.toMatch(/MAXIMIZED|FULLSCREEN|ABOVE|SKIP_TASKBAR/);
    expect(await windowProperty(windowId, 'WM_PROTOCOLS')).toContain('WM_DELETE_WINDOW');
  });

  it('shows on the screen what its page draws', async () => {
    // A DevTools screenshot is rendered by the engine itself; the X server holds what reached
    // the screen through the window's scene graph. They are compared block by block, as the
    // screenshot's compression moves the edges of text by many levels and flat colours by one.
    const BLOCK = 8;
    const worstBlock = async () => {
      const shot = jpeg.decode(await desktop.page.screenshot({ type: 'jpeg', quality: 100 }));
      const screen = await windowImage(windowId);
      expect([screen.width, screen.height]).toEqual([shot.width, shot.height]);
      let worst = 0;
      for (let top = 0; top + BLOCK <= screen.height; top += BLOCK) {
        for (let left = 0; left + BLOCK <= screen.width; left += BLOCK) {
          for (let c = 0; c < 3; c++) {
            let sum = 0;
            for (let y = top; y < top + BLOCK; y++) {
              for (let x = left; x < left + BLOCK; x++) {
                const at = y * screen.width + x;
                sum += screen.rgb[at * 3 + c]! - shot.data[at * 4 + c]!;
              }
            }
            worst = Math.max(worst, Math.abs(sum) / (BLOCK * BLOCK));
          }
        }
      }
      return worst;
    };
    await desktop.page.waitForSelector('.lobby');
    // The same frames differ by about 5 levels in the worst block; shifted by two pixels, by 80.
    // The screen may lag the page by a frame or two.
    let worst = await worstBlock();
    for (const end = Date.now() + 10_000; worst >= 12 && Date.now() < end;) {
      await sleep(100);
      worst = await worstBlock();
    }
    expect(worst).toBeLessThan(12);
  });

  it('carries its icon in the sizes a window manager shows', async () => {
    const icon = await windowProperty(windowId, '_NET_WM_ICON');
    const sizes = [...icon.matchAll(/Icon \((\d+) x (\d+)\)/g)].map(([, w, h]) => `${w}x${h}`);
    expect(sizes.sort()).toEqual(['128x128', '32x32', '48x48']);
  });

  it('resizes freely but never below 420 wide and 500 high', async () => {
    expect(await windowProperty(windowId, 'WM_NORMAL_HINTS')).toContain(
      'program specified minimum size: 420 by 500',
    );
    try {
      expect(await resizeTo(1400, 900)).toEqual({ width: 1400, height: 900 });
      expect(await resizeTo(300, 200)).toEqual({ width: 420, height: 500 });
      expect(await resizeTo(430, 100)).toEqual({ width: 430, height: 500 });
      expect(await resizeTo(100, 510)).toEqual({ width: 420, height: 510 });
    } finally {
      await resizeTo(1080, 780);
    }
  });
});

describe('the interface document', () => {
  it('is the built document, served only as halvane://app/index.html, in a secure context', async () => {
    const page = desktop.page;
    expect(page.url()).toBe('halvane://app/index.html');
    // The document's own policy lets the page fetch nothing from its scheme: the scheme is asked
    // from a load of the page with the policy set aside.
    await page.setBypassCSP(true);
    await page.reload({ waitUntil: 'load' });
    const facts = await page.evaluate(async () => {
      const get = (path: string) =>
        new Promise<{ status: number; type: string | null; text: string } | 'failed'>((resolve) => {
          const request = new XMLHttpRequest();
          request.open('GET', path);
          request.onload = () =>
            resolve({
              status: request.status,
              type: request.getResponseHeader('content-type'),
              text: request.responseText,
            });
          request.onerror = () => resolve('failed');
          request.send();
        });
      return {
        origin: location.origin,
        secure: isSecureContext,
        title: document.title,
        document: await get('/index.html'),
        others: await Promise.all(
          ['/', '/index.htm', '/index.html/x', '/src/index.tsx', '/favicon.ico'].map(get),
        ),
      };
    });
    await page.setBypassCSP(false);
    await page.reload({ waitUntil: 'load' });
    expect(facts.origin).toBe('halvane://app');
    expect(facts.secure).toBe(true);
    expect(facts.title).toBe('Halvane · Derevu Vudev');
    expect(facts.others).toEqual(['failed', 'failed', 'failed', 'failed', 'failed']);
    const served = facts.document;
    if (served === 'failed') throw new Error('halvane://app/index.html was not served');
    expect(served.status).toBe(200);
    expect(served.type).toMatch(/^text\/html/);
    const digest = (text: string) => createHash('sha256').update(text).digest('hex');
    expect(
      digest(served.text),
      `not the document at ${UI_DOCUMENT}: rebuild the host after the interface`,
    ).toBe(digest(readFileSync(UI_DOCUMENT, 'utf8')));
  });

  it('has the bridge in place before the first script of its own runs', async () => {
    const page = desktop.page;
    // The interface fixes its run mode from the bridge once, while its one script starts: a reloaded
    // document that comes up in desktop mode (the lobby, no "Demo" badge) found the bridge there.
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector('.lobby', { timeout: 30_000 });
    expect(await page.$eval('header code', (e) => e.textContent)).toBe('PRIVATE PILOT');
    expect(await page.$('.demo')).toBeNull();
    const bridge = await page.evaluate(() => {
      const before = window.__HALVANE_HOST__;
      (window as { __HALVANE_HOST__?: unknown }).__HALVANE_HOST__ = undefined;
      return { kept: window.__HALVANE_HOST__ === before, keys: Object.keys(before ?? {}).sort() };
    });
    expect(bridge).toEqual({ kept: true, keys: ['invoke', 'listen'] });
  });
});

describe('commands through the bridge', () => {
  type Outcome = { resolved: unknown } | { rejected: string; type: string };
  const call = (name: string, args?: unknown) =>
    desktop.page.evaluate(
      (name, args, withArgs) => {
        const host = window.__HALVANE_HOST__!;
        const promise = withArgs
          ? host.invoke(name, args as Record<string, unknown>)
          : host.invoke(name);
        return promise.then(
          (resolved): Outcome => ({ resolved }),
          (error: unknown): Outcome => ({ rejected: String(error), type: typeof error }),
        );
      },
      name,
      args ?? null,
      args !== undefined,
    );

  it.each([
    ['local_lab without arguments', 'local_lab', undefined],
    ['local_lab with an empty object', 'local_lab', {}],
    ['local_lab with extra arguments', 'local_lab', { lab: true }],
    ['diagnostic "start"', 'diagnostic', { message: 'start' }],
    ['diagnostic with extra arguments', 'diagnostic', { message: 'start', step: 2 }],
  ])('%s answers false', async (_label, name, args) => {
    expect(await call(name, args)).toEqual({ resolved: false });
  });

  it.each([
    ['a capital letter', 'Invites', { key: 'k', secret: 's' }, 'command `Invites` not found'],
    ['a hyphen for the underscore', 'local-lab', {}, 'command `local-lab` not found'],
    ['another case', 'Local_lab', {}, 'command `Local_lab` not found'],
    [
      'diagnostic without message',
      'diagnostic',
      {},
      'invalid args `message` for command `diagnostic`',
    ],
    ['diagnostic with a number', 'diagnostic', { message: 5 }, 'expected a string, got a number'],
    ['arguments that are no object', 'local_lab', [1], 'expected an object of named arguments'],
    [
      'a secret of 4097 bytes',
      'invites',
      { key: 'APIkey', secret: 's'.repeat(4097) },
      'Check the project API key and secret.',
    ],
    [
      'a secret of 50 MB',
      'invites',
      { key: 'APIkey', secret: 's'.repeat(50_000_000) },
      'invalid args for command `invites`: the arguments are longer than 65536 bytes',
    ],
    [
      'a copy of 66 kB',
      'copy_secret',
      { text: 'c'.repeat(66_000) },
      'invalid args for command `copy_secret`: the arguments are longer than 65536 bytes',
    ],
    [
      'an insecure invitation server',
      'invitation_server',
      { url: 'ws://lab.localhost:17881' },
      'expected a wss: or https: origin, or nothing',
    ],
  ])('%s rejects with the error text', async (_label, name, args, text) => {
    const outcome = await call(name, args);
    expect(outcome).toMatchObject({ type: 'string' });
    expect((outcome as { rejected: string }).rejected).toContain(text);
  });

  it('writes neither the diagnostic message nor the page console anywhere', async () => {
    const marker = `private-${Date.now()}`;
    await desktop.page.evaluate(async (marker) => {
      await window.__HALVANE_HOST__!.invoke('diagnostic', { message: marker });
      console.error(marker);
      await window.__HALVANE_HOST__!.invoke('diagnostic', { message: 5 }).catch(() => undefined);
    }, marker);
    // A round trip after the calls, so anything they printed has arrived.
    await call('local_lab');
    expect(desktop.stderr()).not.toContain(marker);
  });
});

describe('its engine', () => {
  const version = () =>
    new Promise<string>((resolve, reject) =>
      execFile(HOST_EXECUTABLE, ['--version'], { encoding: 'utf8' }, (error, stdout) =>
        error ? reject(error) : resolve(stdout.trim()),
      ),
    );
  const mapped = (pid: number, file: string) =>
    readFileSync(`/proc/${pid}/maps`, 'utf8')
      .split('\n')
      .map((line) => line.split(/\s+/).at(-1)!)
      .find((path) => path.split('/').at(-1)!.startsWith(file));

  it('finds its Qt runtime beside itself, and never in the working directory', async () => {
    const dynamic = execFileSync('readelf', ['-d', HOST_EXECUTABLE], { encoding: 'utf8' });
    expect(/\(RUNPATH\)\s+Library runpath: \[(.*)\]/.exec(dynamic)?.[1]).toBe(
      '$ORIGIN/../lib/halvane/qt/lib',
    );
    expect(realpathSync(join(BUILD, 'host/lib/halvane/qt'))).toBe(join(ROOT, 'tools/qt'));
  });

  it('runs on the chosen Qt runtime and names its Chromium with --version', async () => {
    const line = await version();
    const [, qt, chromium] =
      /^Halvane 0\.1\.0 · Qt (\S+) · Qt WebEngine \S+ · Chromium (\d+)\.[\d.]+ with security fixes to [\d.]+$/.exec(
        line,
      ) ?? [];
    expect(qt, line).toBeDefined();
    const library = mapped(desktop.pid, 'libQt6WebEngineCore.so.6');
    if (QT_RUNTIME === 'current') {
      expect(library).toBe(join(ROOT, 'tools/qt/lib/libQt6WebEngineCore.so.6'));
      expect(Number(qt!.split('.')[1])).toBeGreaterThanOrEqual(11);
    } else {
      expect(library).toBe('/usr/lib/x86_64-linux-gnu/libQt6WebEngineCore.so.6.4.2');
      expect(qt).toBe('6.4.2');
    }
    const agent = await desktop.page.evaluate(() => navigator.userAgent);
    expect(agent).toContain(` Chrome/${chromium}.`);
  });

  it('gives the page the output choice and the encoded-frame transform of its engine', async () => {
    const offered = await desktop.page.evaluate(() => ({
      setSinkId: 'setSinkId' in AudioContext.prototype,
      scriptTransform: 'RTCRtpScriptTransform' in window,
    }));
    // The current engine has both, the transform behind the switch the host sets; Chromium 102
    // has neither.
    const current = QT_RUNTIME === 'current';
    expect(offered).toEqual({ setSinkId: current, scriptTransform: current });
  });

  it('keeps standard error clear while it starts and shows the lobby', async () => {
    await desktop.page.waitForSelector('.lobby .entry');
    // Less what the engine says about the remote debugging that these tests turn on.
    const said = desktop
      .stderr()
      .split('\n')
      .filter(
        (line) => line && !/remote-allow-origins|DevTools listening|Remote debugging/.test(line),
      );
    expect(said).toEqual(isRoot() ? [SANDBOX_OFF_NOTICE] : []);
  });

  it('keeps no shader or download caches in its profile folder', () => {
    const profile = join(desktop.dataDir, 'data/Halvane/QtWebEngine/halvane');
    expect(readdirSync(profile)).toContain('Local Storage');
    expect(readdirSync(profile)).not.toEqual(
      expect.arrayContaining([expect.stringMatching(/GPUCache|Dawn|Shared Dictionary/)]),
    );
  });
});

describe('across runs', () => {
  const descendants = (pid: number): number[] => {
    const children = readdirSync('/proc')
      .filter((name) => /^\d+$/.test(name))
      .filter((name) => {
        try {
          return (
            readFileSync(`/proc/${name}/stat`, 'utf8')
              .replace(/^.*\) /, '')
              .split(' ')[1] === String(pid)
          );
        } catch {
          return false;
        }
      })
      .map(Number);
    return children.flatMap((child) => [child, ...descendants(child)]);
  };

  it('keeps local storage in its data folder, and closing the window ends every process', async () => {
    const dataDir = mkdtempSync(join(tmpdir(), 'halvane-restart-'));
    const value = `keys-${Date.now()}`;
    try {
      const first = await startDesktop({ dataDir });
      try {
        await first.page.evaluate((value) => localStorage.setItem('halvane.test', value), value);
        const engineProcesses = descendants(first.pid);
        expect(engineProcesses.length).toBeGreaterThan(0);
        await closeWindow(await findWindow(first.pid, 'Halvane'));
        expect(await first.exited).toEqual({ code: 0, signal: null });
        await until('the engine processes to end', async () =>
          engineProcesses.every((pid) => !existsSync(`/proc/${pid}`)) ? true : undefined,
        );
      } finally {
        await first.stop();
      }
      expect(existsSync(join(dataDir, 'data/Halvane/QtWebEngine/halvane'))).toBe(true);

      const second = await startDesktop({ dataDir });
      try {
        expect(await second.page.evaluate(() => localStorage.getItem('halvane.test'))).toBe(value);
      } finally {
        await second.stop();
      }
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
});

describe('start-up failures', () => {
  const start = (env: NodeJS.ProcessEnv) =>
    new Promise<{ code: number | null; lines: string[] }>((resolve) => {
      const home = mkdtempSync(join(tmpdir(), 'halvane-failing-'));
      const child = spawn(HOST_EXECUTABLE, [], {
        env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), ...env },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      let errors = '';
      child.stderr.setEncoding('utf8').on('data', (chunk: string) => (errors += chunk));
      child.once('exit', (code) => {
        rmSync(home, { recursive: true, force: true });
        resolve({ code, lines: errors.trim().split('\n') });
      });
    });

  it.each([
    ['no display is set', { DISPLAY: '' }, 'Halvane desktop could not start: no display'],
    [
      'the display cannot be opened',
      { DISPLAY: ':4242' },
      'Halvane desktop could not start: cannot open the display :4242',
    ],
    [
      'the engine process is missing',
      { QTWEBENGINEPROCESS_PATH: '/nonexistent/QtWebEngineProcess' },
      'Halvane desktop could not start: QTWEBENGINEPROCESS_PATH names no executable',
    ],
    [
      'the engine resources are missing',
      { QTWEBENGINE_RESOURCES_PATH: '/nonexistent' },
      'Halvane desktop could not start: The following paths were searched for Qt WebEngine resources',
    ],
  ])('prints one line and exits non-zero when %s', async (_label, env, line) => {
    const { code, lines } = await start(env);
    expect(code).toBe(1);
    expect(lines.filter((l) => l.startsWith('Halvane desktop'))).toEqual([lines.at(-1)]);
    expect(lines.at(-1)).toContain(line);
  });

  it('gives up on a display that accepts the connection and never answers', async () => {
    // A listener that takes every connection and says nothing, as a display behind a dead
    // forwarding does; X display n listens on TCP port 6000 + n.
    const silent = createServer(() => {});
    await new Promise<void>((resolve) => silent.listen(0, '127.0.0.1', resolve));
    const display = `127.0.0.1:${(silent.address() as AddressInfo).port - 6000}`;
    try {
      const { code, lines } = await start({ DISPLAY: display });
      expect(code).toBe(1);
      expect(lines).toEqual([
        `Halvane desktop could not start: the display ${display} does not answer`,
      ]);
    } finally {
      silent.close();
    }
  });
});
