// A join that fails for one of its common causes, each brought about for real in Chromium against
// the lab's LiveKit server: no capture device, the microphone permission refused, a chosen device
// that is not there, an address nobody listens on, and passes the server refuses.
import { randomBytes } from 'node:crypto';
import type { Browser } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { JOIN_FAILURES, unreachable } from '../ui/src/voice/join-failure';
import { launchChromium } from './support/chromium';
import { startLab, type Lab } from './support/lab';
import { freePort } from './support/desktop';
import { servePage, type ServedPage } from './support/page';
import {
  driverPage,
  driverScript,
  microphonePermission,
  newSessionId,
  seatAccess,
  start,
  type Signing,
} from './support/voice';

let lab: Lab;
let served: ServedPage;
let script: string;
let faked: Browser;
let bare: Browser;
let asking: Browser;

beforeAll(async () => {
  script = await driverScript();
  [lab, served, faked, bare, asking] = await Promise.all([
    startLab(),
    servePage(script),
    launchChromium({ fakeMedia: true }),
    // The permission prompt answered yes, but no fake device: this machine has no microphone.
    launchChromium({ args: ['--use-fake-ui-for-media-stream'] }),
    // A fake device, but the page's permission is asked for, not granted by the flag.
    launchChromium({ args: ['--use-fake-device-for-media-stream'] }),
  ]);
});

afterAll(async () => {
  await Promise.all([faked?.close(), bare?.close(), asking?.close(), served?.close(), lab?.stop()]);
});

/** What connect() of a fresh page's session on seat 2 ends with; the failure callback stays unused. */
async function join(
  browser: Browser,
  signing: Signing = {},
  change: { url?: string; devices?: [string, string] } = {},
) {
  const page = await driverPage(browser, served.url, script);
  try {
    const access = {
      ...(await seatAccess(lab, newSessionId(), 2, signing)),
      ...(change.url ? { url: change.url } : {}),
    };
    const outcome = await start(page, 2, access, 'Wren', change.devices);
    expect(await page.evaluate(() => window.voice.failures())).toEqual([]);
    return outcome;
  } finally {
    await page.close();
  }
}

describe('the microphone', () => {
  it('is missing: no capture device at all', async () => {
    expect(await join(bare)).toBe(JOIN_FAILURES.noMicrophone);
  });

  it('is not connected: the chosen device is not there', async () => {
    expect(await join(faked, {}, { devices: ['a-microphone-unplugged-since', ''] })).toBe(
      JOIN_FAILURES.microphoneGone,
    );
  });

  it('is refused: the page may not capture', async () => {
    const origin = new URL(served.url).origin;
    await microphonePermission(asking, origin, 'denied');
    try {
      expect(await join(asking)).toBe(JOIN_FAILURES.microphoneRefused);
    } finally {
      await microphonePermission(asking, origin, 'granted');
    }
  });
});

describe('the server', () => {
  it('cannot be reached: nothing listens at the address, named by its host and port', async () => {
    const port = await freePort();
    expect(await join(faked, {}, { url: `ws://127.0.0.1:${port}` })).toBe(
      unreachable(`127.0.0.1:${port}`),
    );
  });

  it.each([
    { what: 'have expired', signing: { ttl: -60 }, message: JOIN_FAILURES.expired },
    {
      what: 'are signed with a secret the server does not know',
      signing: { secret: randomBytes(32).toString('hex') },
      message: JOIN_FAILURES.refused,
    },
  ])('refuses passes that $what', async ({ signing, message }) => {
    expect(await join(faked, signing)).toBe(message);
  });

  it('takes the same seat with passes signed right', async () => {
    expect(await join(faked)).toBe('Live');
  });
});
