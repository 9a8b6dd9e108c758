// The real desktop host under Xvfb with a window manager: its window, the embedded document, the
// command bridge, what the page may reach, background rates, storage across runs and closing.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer, { type Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { HOST_EXECUTABLE, startDesktop, type Desktop } from './support/desktop';
import { UI_DOCUMENT } from './support/paths';
import {
  closeWindow,
  findWindow,
  startWindowManager,
  windowProperty,
  windowSize,
  xdotool,
  type WindowManager,
} from './support/xwindow';

// The fake microphone stands in for a real one; the permission answer stays the host's.
const FAKE_MICROPHONE = { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' };

let manager: WindowManager | undefined;
let desktop: Desktop;
let windowId: string;

beforeAll(async () => {
  if (!existsSync(HOST_EXECUTABLE)) {
    throw new Error(`${HOST_EXECUTABLE} is missing: build it with cmake --build build`);
  }
  manager = await startWindowManager();
  desktop = await startDesktop({ env: FAKE_MICROPHONE });
  windowId = await findWindow(desktop.pid, 'Halvane');
});

afterAll(async () => {
  await desktop?.stop();
  await manager?.stop();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function until<T>(what: string, probe: () => Promise<T | undefined>): Promise<T> {
  for (let i = 0; i < 100; i++) {
    const value = await probe();
    if (value !== undefined) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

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
    const cdp = await page.createCDPSession();
    const seen: { url: string; bridge: unknown }[] = [];
    cdp.on('Debugger.paused', (event) => {
      void (async () => {
        const { result } = await cdp.send('Runtime.evaluate', {
          expression: 'typeof window.__HALVANE_HOST__',
        });
        seen.push({ url: String(event.data?.url ?? ''), bridge: result.value });
        await cdp.send('Debugger.resume');
      })();
    });
    await cdp.send('Debugger.enable');
    await cdp.send('Debugger.setInstrumentationBreakpoint', {
      instrumentation: 'beforeScriptExecution',
    });
    try {
      await page.reload({ waitUntil: 'load' });
    } finally {
      await cdp.send('Debugger.disable');
      await cdp.detach();
    }
    const own = seen.filter((s) => s.url.startsWith('halvane://app/'));
    expect(own.length).toBeGreaterThan(0);
    expect(own).toEqual(own.map((s) => ({ url: s.url, bridge: 'object' })));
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

interface Loopback {
  readonly url: string;
  readonly requests: { method: string; url: string; origin?: string; upgrade: boolean }[];
  close(): Promise<void>;
}

// An HTTP and WebSocket server on loopback, like the local lab, that lets in any origin.
async function startLoopback(): Promise<Loopback> {
  const requests: Loopback['requests'] = [];
  const sockets = new Set<Socket>();
  const record = (request: IncomingMessage, upgrade: boolean) =>
    requests.push({
      method: request.method ?? '',
      url: request.url ?? '',
      origin: request.headers.origin,
      upgrade,
    });
  const server = createServer((request, response) => {
    record(request, false);
    response.writeHead(request.method === 'OPTIONS' ? 204 : 200, {
      'access-control-allow-origin': request.headers.origin ?? '*',
      'access-control-allow-methods': 'GET, POST',
      'access-control-allow-headers': 'x-halvane',
      'access-control-allow-private-network': 'true',
      'content-type': 'text/plain',
    });
    response.end(request.method === 'OPTIONS' ? undefined : 'pong');
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
  });
  server.on('upgrade', (request, socket: Socket) => {
    record(request, true);
    const accept = createHash('sha1')
      .update(`${request.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`)
      .digest('base64');
    socket.write(
      `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
    socket.write(Buffer.concat([Buffer.from([0x81, 4]), Buffer.from('pong')]));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', () => resolve()));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

describe('what the page may reach', () => {
  let loopback: Loopback;
  beforeAll(async () => {
    loopback = await startLoopback();
  });
  afterAll(async () => {
    await loopback?.close();
  });

  it('fetches from and opens a WebSocket to loopback servers such as the local lab', async () => {
    loopback.requests.length = 0;
    const answers = await desktop.page.evaluate(async (url) => {
      const response = await fetch(`${url}seat/0`, {
        method: 'POST',
        headers: { 'X-Halvane': '1' },
      });
      const message = await new Promise<string>((resolve, reject) => {
        const socket = new WebSocket(url.replace('http:', 'ws:') + 'rtc');
        socket.onmessage = (event) => {
          resolve(String(event.data));
          socket.close();
        };
        socket.onerror = () => reject(new Error('the WebSocket failed'));
      });
      return { fetched: await response.text(), message };
    }, loopback.url);
    expect(answers).toEqual({ fetched: 'pong', message: 'pong' });
    const post = loopback.requests.find((r) => r.method === 'POST');
    expect(post).toMatchObject({ url: '/seat/0', origin: 'halvane://app' });
    expect(loopback.requests.some((r) => r.upgrade && r.url === '/rtc')).toBe(true);
  });

  it('refuses navigations and frames that leave halvane://app', async () => {
    const page = desktop.page;
    loopback.requests.length = 0;
    await page.evaluate(() => {
      (window as { stayed?: boolean }).stayed = true;
    });
    await page.evaluate((url) => {
      location.href = `${url}away`;
    }, loopback.url);
    await page.evaluate((url) => {
      const frame = document.createElement('iframe');
      frame.src = `${url}framed`;
      document.body.append(frame);
      const link = document.createElement('a');
      link.href = `${url}followed`;
      document.body.append(link);
      link.click();
    }, loopback.url);
    // A request of the page's own that the server does see closes the window for the others.
    await page.evaluate((url) => fetch(`${url}last`).then((r) => r.text()), loopback.url);
    expect(loopback.requests.map((r) => r.url)).toEqual(['/last']);
    expect(page.url()).toBe('halvane://app/index.html');
    expect(await page.evaluate(() => (window as { stayed?: boolean }).stayed)).toBe(true);
  });

  it('opens no other window', async () => {
    // Its own host: an attached debugger waits forever on a new window the host never adopts.
    const alone = await startDesktop();
    try {
      loopback.requests.length = 0;
      await alone.page.evaluate((url) => {
        setTimeout(() => {
          const opened = window.open(`${url}popup`);
          (window as { opened?: Window | null }).opened = opened;
          const link = document.createElement('a');
          link.href = `${url}tab`;
          link.target = '_blank';
          document.body.append(link);
          link.click();
        }, 500);
      }, loopback.url);
      await alone.browser.disconnect();
      await sleep(2000);
      const browser = await puppeteer.connect({
        browserURL: alone.browserURL,
        defaultViewport: null,
      });
      try {
        const pages = (await browser.targets())
          .filter((t) => t.type() === 'page')
          .map((t) => t.url());
        expect(pages).toEqual(['halvane://app/index.html']);
        const page = (await browser.pages())[0]!;
        await page.evaluate((url) => fetch(`${url}last`).then((r) => r.text()), loopback.url);
        expect(
          await page.evaluate(() => (window as { opened?: Window | null }).opened?.closed ?? true),
        ).toBe(true);
        expect(loopback.requests.map((r) => r.url)).toEqual(['/last']);
      } finally {
        await browser.disconnect();
      }
    } finally {
      await alone.stop();
    }
  });

  it('gets the microphone, plays sound without a gesture, and nothing else', async () => {
    const answers = await desktop.page.evaluate(async () => {
      const outcome = (promise: Promise<unknown>) =>
        promise.then(
          (value) => value,
          (error: unknown) => (error instanceof Error ? error.name : String(error)),
        );
      const microphone = await outcome(
        navigator.mediaDevices.getUserMedia({ audio: true }).then((stream) => {
          const kinds = stream.getTracks().map((t) => t.kind);
          stream.getTracks().forEach((t) => t.stop());
          return kinds;
        }),
      );
      const camera = await outcome(navigator.mediaDevices.getUserMedia({ video: true }));
      const screen = await outcome(navigator.mediaDevices.getDisplayMedia({ video: true }));
      const notifications = await Notification.requestPermission();
      const position = await new Promise((resolve) =>
        navigator.geolocation.getCurrentPosition(
          () => resolve('located'),
          (error) =>
            resolve(error.code === error.PERMISSION_DENIED ? 'denied' : `failed ${error.code}`),
        ),
      );
      // One second of silence as a WAV file, played by a media element with no click before it.
      const rate = 8000;
      const wav = new DataView(new ArrayBuffer(44 + rate));
      const text = (at: number, s: string) =>
        [...s].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
      text(0, 'RIFF');
      wav.setUint32(4, 36 + rate, true);
      text(8, 'WAVEfmt ');
      wav.setUint32(16, 16, true);
      wav.setUint16(20, 1, true);
      wav.setUint16(22, 1, true);
      wav.setUint32(24, rate, true);
      wav.setUint32(28, rate, true);
      wav.setUint16(32, 1, true);
      wav.setUint16(34, 8, true);
      text(36, 'data');
      wav.setUint32(40, rate, true);
      for (let i = 0; i < rate; i++) wav.setUint8(44 + i, 128);
      const audio = new Audio(URL.createObjectURL(new Blob([wav.buffer], { type: 'audio/wav' })));
      const played = await outcome(audio.play().then(() => 'playing'));
      audio.pause();
      const context = new AudioContext();
      await Promise.race([context.resume(), new Promise((resolve) => setTimeout(resolve, 1000))]);
      const contextState = context.state;
      await context.close();
      return { microphone, camera, screen, notifications, position, played, contextState };
    });
    expect(answers).toEqual({
      microphone: ['audio'],
      camera: 'NotAllowedError',
      screen: 'NotAllowedError',
      notifications: 'denied',
      position: 'denied',
      played: 'playing',
      contextState: 'running',
    });
  });
});

describe('in the background', () => {
  interface Rates {
    ticks: number;
    frames: number;
    audio: number;
  }

  // Interval ticks and animation frames per second, and seconds of audio per second, over 2 s.
  const measure = () =>
    desktop.page.evaluate(
      () =>
        new Promise<Rates>((resolve) => {
          let ticks = 0;
          let frames = 0;
          let counting = true;
          const context = new AudioContext();
          const audioStart = context.currentTime;
          const start = performance.now();
          const interval = setInterval(() => ticks++, 20);
          const frame = () => {
            frames++;
            if (counting) requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
          setTimeout(() => {
            counting = false;
            clearInterval(interval);
            const seconds = (performance.now() - start) / 1000;
            resolve({
              ticks: ticks / seconds,
              frames: frames / seconds,
              audio: (context.currentTime - audioStart) / seconds,
            });
            void context.close();
          }, 2000);
        }),
    );

  const mapState = async () =>
    /Map State: (\w+)/.exec(await tool('xwininfo', ['-id', windowId]))?.[1];
  const tool = (name: string, args: string[]) =>
    new Promise<string>((resolve, reject) => {
      const child = spawn(name, args, { stdio: ['ignore', 'pipe', 'inherit'] });
      let out = '';
      child.stdout.setEncoding('utf8').on('data', (chunk: string) => (out += chunk));
      child.once('error', reject);
      child.once('exit', () => resolve(out));
    });

  let visible: Rates;
  beforeAll(async () => {
    visible = await measure();
    // The page must be drawing and ticking at all for the comparisons to mean anything.
    expect(visible.ticks).toBeGreaterThan(10);
    expect(visible.frames).toBeGreaterThan(10);
  });

  const cases: [string, () => Promise<() => Promise<void>>][] = [
    [
      'minimised',
      async () => {
        await xdotool('windowminimize', windowId);
        await until('the window to be iconic', async () =>
          (await windowProperty(windowId, 'WM_STATE')).includes('Iconic') ? true : undefined,
        );
        return async () => {
          await xdotool('windowactivate', windowId);
          await until('the window to be shown', async () =>
            (await mapState()) === 'IsViewable' ? true : undefined,
          );
        };
      },
    ],
    [
      'on another desktop',
      async () => {
        await xdotool('set_desktop', '1');
        await until('the window to be hidden', async () =>
          (await mapState()) === 'IsUnMapped' ? true : undefined,
        );
        return async () => {
          await xdotool('set_desktop', '0');
          await until('the window to be shown', async () =>
            (await mapState()) === 'IsViewable' ? true : undefined,
          );
        };
      },
    ],
    [
      'covered by another window',
      async () => {
        const cover = spawn('xmessage', ['-geometry', '1920x1080+0+0', 'covering Halvane'], {
          stdio: 'ignore',
        });
        // xmessage sets no _NET_WM_PID; its class names it.
        const coverWindow = await xdotool(
          'search',
          '--sync',
          '--onlyvisible',
          '--class',
          'Xmessage',
        );
        expect(await xdotool('getactivewindow')).toBe(coverWindow);
        return async () => {
          const gone = new Promise((resolve) => cover.once('exit', resolve));
          process.kill(cover.pid!, 'SIGTERM');
          await gone;
          await xdotool('windowactivate', windowId);
        };
      },
    ],
  ];

  it.each(cases)(
    'keeps timers, animation frames and audio at full rate while %s',
    async (_state, enter) => {
      const leave = await enter();
      let rates: Rates;
      try {
        rates = await measure();
      } finally {
        await leave();
      }
      expect(rates.ticks).toBeGreaterThan(visible.ticks / 2);
      expect(rates.frames).toBeGreaterThan(visible.frames / 2);
      expect(rates.audio).toBeGreaterThan(0.5);
    },
  );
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
      { QTWEBENGINE_PROCESS_PATH: '/nonexistent/QtWebEngineProcess' },
      'Halvane desktop could not start: QTWEBENGINE_PROCESS_PATH names no executable',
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
});
