// What the interface document may load, in the real desktop window and in Chromium, while an
// encrypted session on the lab over TLS still joins and plays; listeners that sit on no seat are
// named in every seated window; and once the session is over the page's storage holds only the
// talk keys. Seat 0 is Ivo (the host), seat 2 Wren.
import { AccessToken } from 'livekit-server-sdk';
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { parseInvitation } from '../ui/src/session/invitation';
import { launchChromium } from './support/chromium';
import { readClipboard } from './support/clipboard';
import { startDesktop, type Desktop } from './support/desktop';
import { joinAs, joinStatus } from './support/evening';
import { LAB_ORIGIN, LAB_SERVER_URL, startLab, type Lab } from './support/lab';
import { clickButton, hostSession, lobbyOutcome, typeInto, waitForLobby } from './support/lobby';
import { startLoopback, type Loopback } from './support/loopback';
import { bundle, servePage, type ServedPage } from './support/page';
import { ROOT } from './support/paths';
import type { Joined } from './support/room-client';
import { voiceInTurns } from './support/voice';

let lab: Lab;
let own: Loopback;
let browser: Browser;
let roomPage: ServedPage;
let ivo: Desktop;
let wren: Desktop;
let voice: ReturnType<typeof voiceInTurns> | undefined;

beforeAll(async () => {
  voice = voiceInTurns();
  [lab, own, browser, roomPage] = await Promise.all([
    startLab(),
    startLoopback(),
    launchChromium({ fakeMedia: true }),
    bundle(`${ROOT}/e2e/support/room-client.ts`).then((script) => servePage(script)),
  ]);
  const env = {
    QTWEBENGINE_CHROMIUM_FLAGS: `${lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS} --use-fake-device-for-media-stream ${voice.flag}`,
  };
  // One after another: each window opens several X connections at once as it starts.
  ivo = await startDesktop({ env });
  wren = await startDesktop({ env });
  await Promise.all([ivo, wren].map((w) => waitForLobby(w.page)));
});

afterAll(async () => {
  await Promise.all([ivo?.stop(), wren?.stop(), browser?.close(), roomPage?.close(), own?.close()]);
  await lab?.stop();
  voice?.remove();
});

/**
 * Runs in the page: tries each kind of load in turn and tells, for each, whether the document's
 * policy refused it (by the directive it reported) or allowed it, whatever came of it afterwards.
 */
async function tryLoads(ownUrl: string, labOrigin: string, labServer: string, secure: string) {
  const violated: string[] = [];
  document.addEventListener('securitypolicyviolation', (event) =>
    violated.push(event.effectiveDirective.replace(/-(elem|attr)$/, '')),
  );
  const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const settled = (target: EventTarget, events: string[]) =>
    new Promise<void>((resolve) => {
      for (const name of events) target.addEventListener(name, () => resolve());
      setTimeout(resolve, 1500);
    });
  const element = (tag: string, attributes: Record<string, string>, parent = document.body) => {
    const e = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) e.setAttribute(name, value);
    parent.append(e);
    return settled(e, ['load', 'error']).then(() => e.remove());
  };
  const socket = (url: string) => {
    try {
      const s = new WebSocket(url);
      return settled(s, ['open', 'error', 'close']).then(() => s.close());
    } catch {
      return Promise.resolve();
    }
  };
  const blob = (text: string) => URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
  const loads: [string, () => Promise<unknown>][] = [
    ['fetch from a loopback server', () => fetch(`${ownUrl}fetch`).catch(() => null)],
    ['image from a loopback server', () => element('img', { src: `${ownUrl}image` })],
    ['WebSocket to a loopback server', () => socket(`${ownUrl.replace('http:', 'ws:')}socket`)],
    ['beacon to a loopback server', async () => navigator.sendBeacon(`${ownUrl}beacon`, 'x')],
    ['script from a loopback server', () => element('script', { src: `${ownUrl}script.js` })],
    [
      'style sheet from a loopback server',
      () => element('link', { rel: 'stylesheet', href: `${ownUrl}style.css` }, document.head),
    ],
    [
      'inline script added to the page',
      async () => {
        const e = document.createElement('script');
        e.textContent = 'window.injected = true';
        document.body.append(e);
        e.remove();
      },
    ],
    ['script from a data address', () => element('script', { src: 'data:text/javascript,0' })],
    ['frame', () => element('iframe', { src: `${ownUrl}frame` })],
    ['object', () => element('object', { data: `${ownUrl}object` })],
    [
      'form submission',
      async () => {
        const form = document.createElement('form');
        // In this window: a new one would hold up the debugger that drives the desktop window.
        Object.assign(form, { method: 'post', action: `${ownUrl}form` });
        document.body.append(form);
        form.submit();
        form.remove();
      },
    ],
    [
      'base address change',
      async () => {
        const base = document.createElement('base');
        base.href = `${ownUrl}base/`;
        document.head.append(base);
        await pause(0);
        base.remove();
      },
    ],
    ['module from an object address', () => element('script', { type: 'module', src: blob('0') })],
    [
      'worker from an object address',
      async () => {
        const worker = new Worker(blob('postMessage(0)'));
        await settled(worker, ['message', 'error']);
        worker.terminate();
      },
    ],
    [
      'eval',
      async () => {
        try {
          (0, eval)('0');
        } catch {
          // Refused: the violation tells.
        }
      },
    ],
    ['the lab’s token service', () => fetch(`${labOrigin}/`).catch(() => null)],
    ['the lab’s LiveKit server', () => socket(`${labServer}/rtc`)],
    ['a LiveKit server over TLS', () => socket(`${secure}/rtc`)],
    [
      'its join check over HTTPS',
      () => fetch(`${secure.replace('wss:', 'https:')}/rtc/validate`).catch(() => null),
    ],
  ];
  const table: Record<string, string> = {};
  for (const [name, load] of loads) {
    violated.length = 0;
    // A load that has neither ended nor failed by then is allowed and still under way.
    await Promise.race([load(), pause(3000)]);
    // Violations are reported in a task of their own.
    await pause(300);
    table[name] = violated.length ? `refused (${[...new Set(violated)].join(', ')})` : 'allowed';
  }
  return { table, injected: 'injected' in window, base: document.baseURI };
}

const EXPECTED_LOADS = {
  'fetch from a loopback server': 'refused (connect-src)',
  'image from a loopback server': 'refused (img-src)',
  'WebSocket to a loopback server': 'refused (connect-src)',
  'beacon to a loopback server': 'refused (connect-src)',
  'script from a loopback server': 'refused (script-src)',
  'style sheet from a loopback server': 'refused (style-src)',
  'inline script added to the page': 'refused (script-src)',
  'script from a data address': 'refused (script-src)',
  frame: 'refused (frame-src)',
  object: 'refused (object-src)',
  'form submission': 'refused (form-action)',
  'base address change': 'refused (base-uri)',
  'module from an object address': 'allowed',
  'worker from an object address': 'allowed',
  eval: 'refused (script-src)',
  'the lab’s token service': 'allowed',
  'the lab’s LiveKit server': 'allowed',
  'a LiveKit server over TLS': 'allowed',
  'its join check over HTTPS': 'allowed',
};

async function expectLoads(page: Page, where: string) {
  own.requests.length = 0;
  const pageUrl = page.url();
  const seen = await page.evaluate(tryLoads, own.url, LAB_ORIGIN, LAB_SERVER_URL, lab.tlsServer);
  console.log(
    `${where}:\n${Object.entries(seen.table)
      .map((row) => row.join(': '))
      .join('\n')}`,
  );
  expect(seen.table).toEqual(EXPECTED_LOADS);
  expect(seen.injected).toBe(false);
  expect(seen.base).toBe(pageUrl);
  // Nothing of the refused loads reached the server.
  expect(own.requests).toEqual([]);
}

describe('the document’s policy', () => {
  it('in the desktop window: refuses what leaves for elsewhere, allows the voice servers', async () => {
    await expectLoads(ivo.page, 'desktop window');
  });

  it('in Chromium, served by the lab: the same', async () => {
    const page = await browser.newPage();
    try {
      await page.goto(`${LAB_ORIGIN}/`);
      await page.waitForSelector('.join');
      await expectLoads(page, `Chromium ${await browser.version()}`);
    } finally {
      await page.close();
    }
  });
});

const PANEL_STATUS = '.panel .status [aria-live="polite"]';
const WARNING = '.invite-bar [role="alert"]';

/** Waits until the selector's text (none when absent) is `expected`, and answers how long that took. */
async function waitForText(page: Page, selector: string, expected: string | null) {
  const start = Date.now();
  const read = (sel: string) => document.querySelector(sel)?.textContent ?? null;
  await page
    .waitForFunction(
      (sel: string, want: string | null) =>
        (document.querySelector(sel)?.textContent ?? null) === want,
      { timeout: 30_000, polling: 20 },
      selector,
      expected,
    )
    .catch(async () => {
      throw new Error(`${selector} reads ${JSON.stringify(await page.evaluate(read, selector))}`);
    });
  return Date.now() - start;
}

/** A token for a listener whose identity is no seat, such as whoever holds the API key can mint. */
function listenerToken(room: string) {
  const token = new AccessToken(lab.key, lab.secret, { identity: 'observer', ttl: 600 });
  token.addGrant({ room, roomJoin: true, canPublish: false, canSubscribe: true });
  return token.toJwt();
}

/** The room of a LiveKit pass, from its claims. */
const roomOf = (pass: string): string =>
  (
    JSON.parse(Buffer.from(pass.split('.')[1]!, 'base64url').toString()) as {
      video: { room: string };
    }
  ).video.room;

describe('an encrypted session on the lab over TLS', () => {
  let squadRoom: string;

  it('joins and plays: Wren hears Ivo', async () => {
    // The session itself needs nothing the policy refuses.
    for (const w of [ivo, wren]) {
      await w.page.evaluate(() => {
        const w = window as unknown as { refused: string[] };
        w.refused = [];
        document.addEventListener('securitypolicyviolation', (event) =>
          w.refused.push(`${event.effectiveDirective} ${event.blockedURI}`),
        );
      });
    }
    await hostSession(ivo.page, { server: lab.tlsServer, key: lab.key, secret: lab.secret });
    expect(await lobbyOutcome(ivo.page)).toEqual({
      bar: expect.stringContaining('Squad A · Radio'),
    });
    await clickButton(ivo.page, 'Invite teammates');
    await clickButton(ivo.page, 'Squad A · Player 2');
    await ivo.page.waitForSelector('.passes .lucide-check');
    const code = (await readClipboard())!;
    // Closed again: open, the panel lies over the join bar.
    await clickButton(ivo.page, 'Invite teammates');
    squadRoom = roomOf(parseInvitation(code).tokens[0]!);
    await clickButton(wren.page, 'Join session');
    await typeInto(wren.page, 'invite', code);
    await clickButton(wren.page, 'Review invitation');
    await lobbyOutcome(wren.page);

    // A talk key of Ivo's own choice: the one thing the page keeps.
    const [, allKey] = await ivo.page.$$('.join > label select');
    await allKey!.select('F10');
    for (const [w, name] of [
      [ivo, 'Ivo'],
      [wren, 'Wren'],
    ] as const) {
      await joinAs(w.page, name);
      expect(await joinStatus(w.page)).toBe('Desktop · Live');
    }
    // Wren's own microphone would show her as the speaker.
    await clickButton(wren.page, 'Mute mic');
    await waitForText(wren.page, PANEL_STATUS, 'Ivo speaking');
  });

  it('names a listener on no seat in every seated window while it stays, and no longer after', async () => {
    const client = await browser.newPage();
    try {
      await client.goto(roomPage.url);
      const token = await listenerToken(squadRoom);
      const joined: Joined = await client.evaluate(
        (url, t) => window.roomClient.join(url, t),
        LAB_SERVER_URL,
        token,
      );
      expect(joined.identity).toBe('observer');
      const shown = await Promise.all(
        [ivo, wren].map((w) => waitForText(w.page, WARNING, '1 unknown listener on Squad A')),
      );
      console.log(`the listener line appeared after ${shown.join(' and ')} ms`);
      // It is counted, not made a member, and the squad goes on hearing Ivo.
      expect(
        await wren.page.$$eval('.panel .member b', (bs) => bs.map((b) => b.textContent)),
      ).toEqual(['Wren (you)', 'Ivo']);
      await waitForText(wren.page, PANEL_STATUS, 'No one speaking');
      await waitForText(wren.page, PANEL_STATUS, 'Ivo speaking');
      await client.evaluate(() => window.roomClient.leaveAll());
      const gone = await Promise.all([ivo, wren].map((w) => waitForText(w.page, WARNING, null)));
      console.log(`and went ${gone.join(' and ')} ms after the client left`);
    } finally {
      await client.close();
    }
  });

  it('leaves nothing in the page’s storage but the talk keys, and needed nothing refused', async () => {
    for (const w of [ivo, wren]) {
      await clickButton(w.page, 'Leave');
      await waitForText(w.page, '.join > span', 'Desktop · Offline');
    }
    const stored = (page: Page) =>
      page.evaluate(() => ({
        local: Object.keys(localStorage),
        session: Object.keys(sessionStorage),
        cookies: document.cookie,
      }));
    expect(await stored(ivo.page)).toEqual({ local: ['halvane.keys'], session: [], cookies: '' });
    expect(await stored(wren.page)).toEqual({ local: [], session: [], cookies: '' });
    for (const w of [ivo, wren]) {
      expect(
        await w.page.evaluate(() => (window as unknown as { refused: string[] }).refused),
      ).toEqual([]);
    }
  });
});
