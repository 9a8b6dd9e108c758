// The page of the real desktop host: what it may reach and ask for, and its rates while the
// window is minimised, on another desktop or covered.
import { spawn } from 'node:child_process';
import puppeteer, { type Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { QT_RUNTIME, startDesktop, type Desktop } from './support/desktop';
import { makeCertificate, startLoopback, type Loopback } from './support/loopback';
import { tryLoad, type LoadKind, type Outcome } from './support/reach';
import {
  findWindow,
  startWindowManager,
  windowProperty,
  xdotool,
  type WindowManager,
} from './support/xwindow';
import { sleep, until } from './support/wait';

// A server of the test's own over TLS, whose certificate the window trusts, and the fake microphone
// that stands in for a real one; the permission answer stays the host's.
const CERTIFICATE = makeCertificate();
const ENV = {
  QTWEBENGINE_CHROMIUM_FLAGS: `${CERTIFICATE.spkiFlag} --use-fake-device-for-media-stream`,
};

let manager: WindowManager | undefined;
let desktop: Desktop;
let windowId: string;

beforeAll(async () => {
  manager = await startWindowManager();
  desktop = await startDesktop({ env: ENV });
  windowId = await findWindow(desktop.pid, 'Halvane');
});

afterAll(async () => {
  await desktop?.stop();
  await manager?.stop();
});

/** Names the invitation's server to the host, as the page does before it joins; "" names none. */
const nameServer = (page: Page, url: string) =>
  page.evaluate((url) => window.__HALVANE_HOST__!.invoke('invitation_server', { url }), url);

const origin = (server: Loopback) => new URL(server.url).origin;

describe('what the page may reach', () => {
  // Plain HTTP and WebSocket as the local lab speaks them; two servers over TLS, one of which
  // becomes the invitation's server.
  let plain: Loopback;
  let named: Loopback;
  let other: Loopback;
  beforeAll(async () => {
    [plain, named, other] = await Promise.all([
      startLoopback(),
      startLoopback(CERTIFICATE),
      startLoopback(CERTIFICATE),
    ]);
  });
  afterAll(async () => {
    await Promise.all([plain?.close(), named?.close(), other?.close()]);
  });

  const KINDS: LoadKind[] = ['fetch', 'image', 'socket'];
  /** What each kind of load from each server gives the page now: "server kind outcome" rows. */
  async function loads(): Promise<string[]> {
    const rows: string[] = [];
    for (const [label, server] of [
      ['plain', plain],
      ['named', named],
      ['other', other],
    ] as const) {
      for (const kind of KINDS) {
        rows.push(`${label} ${kind} ${await tryLoad(desktop.page, kind, server.url)}`);
      }
    }
    return rows;
  }
  // The document's own policy loads images from data addresses alone, so even the named server
  // gives none; the host's filter decides the rest.
  const table = (named: Outcome) =>
    ['plain', 'named', 'other'].flatMap((label) =>
      KINDS.map(
        (kind) => `${label} ${kind} ${label === 'named' && kind !== 'image' ? named : 'refused'}`,
      ),
    );

  it("loads from no server but the invitation's, over TLS, and only while it is named", async () => {
    for (const server of [plain, named, other]) server.requests.length = 0;
    expect(await loads()).toEqual(table('refused'));

    await nameServer(desktop.page, origin(named).replace('https:', 'wss:'));
    expect(await loads()).toEqual(table('loaded'));
    await nameServer(desktop.page, `${origin(named)}/`);
    expect(await loads()).toEqual(table('loaded'));

    await nameServer(desktop.page, '');
    expect(await loads()).toEqual(table('refused'));

    // A refused load never leaves the window.
    expect(plain.requests).toEqual([]);
    expect(other.requests).toEqual([]);
    const seen = named.requests.map((r) => `${r.upgrade ? 'upgrade' : r.method} ${r.url}`);
    expect(seen.map((line) => line.replace(/-\d+/, ''))).toEqual(
      Array(2).fill(['GET /fetched', 'upgrade /socket']).flat(),
    );
  });

  it('refuses a server named in any other form, and keeps the one it had', async () => {
    await nameServer(desktop.page, origin(named));
    for (const url of [
      origin(other).replace('https:', 'http:'),
      `${origin(other)}/path`,
      'other',
    ]) {
      await expect(nameServer(desktop.page, url)).rejects.toBe(
        'invalid args `url` for command `invitation_server`: expected a wss: or https: origin, or nothing',
      );
    }
    expect(await tryLoad(desktop.page, 'fetch', named.url)).toBe('loaded');
    expect(await tryLoad(desktop.page, 'fetch', other.url)).toBe('refused');
    await nameServer(desktop.page, '');
  });

  it('refuses navigations and frames that leave halvane://app, even to its named server', async () => {
    const page = desktop.page;
    await nameServer(page, origin(named));
    named.requests.length = 0;
    await page.evaluate(() => {
      (window as { stayed?: boolean }).stayed = true;
    });
    await page.evaluate((url) => {
      location.href = `${url}away`;
    }, named.url);
    await page.evaluate((url) => {
      const frame = document.createElement('iframe');
      frame.src = `${url}framed`;
      document.body.append(frame);
      const link = document.createElement('a');
      link.href = `${url}followed`;
      document.body.append(link);
      link.click();
    }, named.url);
    // A request of the page's own that the server does see closes the window for the others.
    await page.evaluate((url) => fetch(`${url}last`).then((r) => r.text()), named.url);
    expect(named.requests.map((r) => r.url)).toEqual(['/last']);
    expect(page.url()).toBe('halvane://app/index.html');
    expect(await page.evaluate(() => (window as { stayed?: boolean }).stayed)).toBe(true);
    await nameServer(page, '');
  });

  it('opens no other window', async () => {
    // Its own host: an attached debugger waits forever on a new window the host never adopts.
    const alone = await startDesktop({ env: ENV });
    try {
      await nameServer(alone.page, origin(named));
      named.requests.length = 0;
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
      }, named.url);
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
        await page.evaluate((url) => fetch(`${url}last`).then((r) => r.text()), named.url);
        expect(
          await page.evaluate(() => (window as { opened?: Window | null }).opened?.closed ?? true),
        ).toBe(true);
        expect(named.requests.map((r) => r.url)).toEqual(['/last']);
      } finally {
        await browser.disconnect();
      }
    } finally {
      await alone.stop();
    }
  });

  it('gets the microphone, writes the clipboard, plays sound without a gesture, and nothing else', async () => {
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
      const clipboardWrite = await outcome(
        navigator.clipboard.writeText('halvane').then(() => 'written'),
      );
      // The clipboard may hold another application's secrets: the page never reads it.
      const clipboardRead = await outcome(navigator.clipboard.readText());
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
      // A media element plays a stream with no click before it, as the window plays each voice
      // (the document's policy loads no media from an address).
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const audio = new Audio();
      audio.srcObject = stream;
      const played = await outcome(audio.play().then(() => 'playing'));
      stream.getTracks().forEach((t) => t.stop());
      audio.pause();
      const context = new AudioContext();
      await Promise.race([context.resume(), new Promise((resolve) => setTimeout(resolve, 1000))]);
      const contextState = context.state;
      await context.close();
      return {
        microphone,
        clipboardWrite,
        clipboardRead,
        camera,
        screen,
        notifications,
        position,
        played,
        contextState,
      };
    });
    // The same refusal reaches the page under another name on the current engine.
    const refused = QT_RUNTIME === 'system' ? 'NotAllowedError' : 'AbortError';
    expect(answers).toEqual({
      microphone: ['audio'],
      clipboardWrite: 'written',
      clipboardRead: 'NotAllowedError',
      camera: refused,
      screen: refused,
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
