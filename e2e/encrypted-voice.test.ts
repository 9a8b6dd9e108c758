// Encrypted voice sessions in headless Chromium pages against the lab's real LiveKit server. Every
// page's fake microphone plays a tone that steps through 330, 440, 550 and 660 Hz; what a page plays
// is checked for that tone by its spectrum.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { AccessToken } from 'livekit-server-sdk';
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { UNDECRYPTABLE } from '../ui/src/voice/encryption';
import { MAX_FRAME_AGE_MS } from '../ui/src/voice/frame-sender';
import { launchChromium } from './support/chromium';
import { LAB_SERVER_URL, startLab, type Lab } from './support/lab';
import { servePage, type ServedPage } from './support/page';
import type { ToneView } from './support/voice-driver';
import {
  configure,
  driverPage,
  driverScript,
  newSessionId,
  seatAccess,
  sleep,
  start,
  until,
  writeToneFile,
} from './support/voice';

let lab: Lab;
let served: ServedPage;
let script: string;
let browser: Browser;
let scratch: string;

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'halvane-encrypted-'));
  const tone = join(scratch, 'tone.wav');
  writeToneFile(tone, 60);
  script = await driverScript();
  [lab, served, browser] = await Promise.all([
    startLab(),
    servePage(script),
    launchChromium({ fakeMedia: true, args: [`--use-file-for-fake-audio-capture=${tone}`] }),
  ]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), served?.close(), lab?.stop()]);
  rmSync(scratch, { recursive: true, force: true });
});

const TONE_STEPS = [330, 440, 550, 660];
/** One of the tone's pitches (within a bin and a half of 5.9 Hz), clearly above everything else. */
const isTone = (view: ToneView | null | undefined) =>
  view != null &&
  view.peak > -60 &&
  view.prominence > 30 &&
  TONE_STEPS.some((hz) => Math.abs(view.hz - hz) < 9);

const tones = (page: Page) => page.evaluate(() => window.voice.tones());
const state = (page: Page) => page.evaluate(() => window.voice.state());
const failures = (page: Page) => page.evaluate(() => window.voice.failures());

/** Waits until the page plays the tone from `name` on channel `i`. */
const hearsTone = (page: Page, i: number, name: string) =>
  until(
    async () => (await tones(page)).filter((t) => t.i === i && t.name === name),
    (list) => list.some(isTone),
  );

async function joinSeat(session: string, id: number, key: Uint8Array | null, onPage = false) {
  const page = await driverPage(browser, served.url, script);
  // As in an engine without script transforms, the desktop window's: the encryption runs on the page.
  if (onPage)
    await page.evaluate(
      () => delete (window as { RTCRtpScriptTransform?: unknown }).RTCRtpScriptTransform,
    );
  const access = { ...(await seatAccess(lab, session, id)), key };
  expect(await start(page, id, access, `seat ${id}`)).toBe('Live');
  await configure(page);
  return page;
}

/** A listener's pass for one room that its own client, without encryption, uses. */
function observerToken(room: string) {
  const token = new AccessToken(lab.key, lab.secret, { identity: 'observer', ttl: 600 });
  token.addGrant({ room, roomJoin: true, canPublish: false, canSubscribe: true });
  return token.toJwt();
}

async function observe(room: string, identity: string) {
  const page = await driverPage(browser, served.url, script);
  const token = await observerToken(room);
  await page.evaluate(
    (u, t, who) => window.voice.observe(u, t, who),
    LAB_SERVER_URL,
    token,
    identity,
  );
  return page;
}

const observed = (page: Page) => page.evaluate(() => window.voice.observed());

/** The share of 20 looks, 150 ms apart (the tone changes pitch every 250 ms), that find the tone. */
async function toneShare(read: () => Promise<ToneView | null>) {
  let found = 0;
  for (let n = 0; n < 20; n++) {
    if (isTone(await read())) found += 1;
    await sleep(150);
  }
  return found / 20;
}

// Where the engine has script transforms the encryption runs in workers; where it has none, as in
// the desktop window's engine, on the page.
describe.each([
  ['in workers', false],
  ['on the page', true],
])('encryption %s', (_, onPage) => {
  describe('one encrypted squad', () => {
    const session = newSessionId();
    const key = new Uint8Array(randomBytes(32));
    let ivo: Page, wren: Page;

    beforeAll(async () => {
      ivo = await joinSeat(session, 0, key, onPage);
      wren = await joinSeat(session, 2, key, onPage);
    });

    afterAll(async () => {
      await Promise.all([ivo, wren].map((page) => page?.close()));
    });

    it('two seats with the session key hear each other, the pitch intact', async () => {
      await hearsTone(wren, 0, 'Ivo');
      await hearsTone(ivo, 0, 'Wren');
      for (const page of [ivo, wren]) {
        expect((await state(page))?.notice).toBeUndefined();
        expect(await failures(page)).toEqual([]);
      }
    });

    it('puts only ciphertext on the wire: a client without the key plays no tone', async () => {
      const plain = await observe(`${session}-a`, 'seat0');
      try {
        await until(
          () => observed(plain),
          (view) => view !== null && view.peak > -90,
        );
        // What it plays is noise: its strongest pitch lands on the tone now and then by chance only.
        expect(await toneShare(() => observed(plain))).toBeLessThan(0.3);
      } finally {
        await plain.close();
      }
    });

    it('a seat with a wrong key plays nothing, says so, stays live, and is heard by nobody', async () => {
      const ellis = await joinSeat(session, 3, new Uint8Array(randomBytes(32)), onPage);
      try {
        await until(
          async () => (await state(ellis))?.notice,
          (notice) => notice === UNDECRYPTABLE,
        );
        const views = await until(
          () => tones(ellis),
          (list) => list.length >= 3,
        );
        expect(views.map((t) => `${t.i}:${t.name}`).sort()).toEqual(['0:Ivo', '0:Wren', '2:Ivo']);
        for (let n = 0; n < 10; n++) {
          for (const view of await tones(ellis)) {
            expect(view.peak).toBeLessThan(-90);
          }
          await sleep(150);
        }
        for (const page of [ivo, wren]) {
          const ofEllis = (await tones(page)).filter((t) => t.name === 'Ellis');
          expect(ofEllis.length).toBeGreaterThan(0);
          ofEllis.forEach((view) => expect(view.peak).toBeLessThan(-90));
        }
        expect(await failures(ellis)).toEqual([]);
        // The right keys still hear each other.
        await hearsTone(wren, 0, 'Ivo');
      } finally {
        await ellis.close();
      }
    });
  });

  it('a seat without the key and an encrypted seat play nothing of each other, and say so', async () => {
    const session = newSessionId();
    const ivo = await joinSeat(session, 0, new Uint8Array(randomBytes(32)), onPage);
    const wren = await joinSeat(session, 2, null, onPage);
    try {
      for (const page of [ivo, wren]) {
        await until(
          async () => (await state(page))?.notice,
          (notice) => notice === UNDECRYPTABLE,
        );
        expect(await failures(page)).toEqual([]);
      }
      expect((await tones(ivo)).filter((t) => t.name === 'Wren')).toEqual([]);
      expect((await tones(wren)).filter((t) => t.name === 'Ivo')).toEqual([]);
    } finally {
      await Promise.all([ivo.close(), wren.close()]);
    }
  });
});

it('a plain session, for comparison, plays the tone to a client of its own', async () => {
  const session = newSessionId();
  const ivo = await joinSeat(session, 0, null);
  const plain = await observe(`${session}-a`, 'seat0');
  try {
    await until(
      () => observed(plain),
      (view) => isTone(view),
    );
    expect(await toneShare(() => observed(plain))).toBeGreaterThan(0.7);
  } finally {
    await Promise.all([plain.close(), ivo.close()]);
  }
});

it('encrypts all three rooms of a radio seat at once', async () => {
  const session = newSessionId();
  const key = new Uint8Array(randomBytes(32));
  const ivo = await joinSeat(session, 0, key);
  const nova = await joinSeat(session, 1, key);
  const wren = await joinSeat(session, 2, key);
  try {
    await configure(nova, { mute: true });
    await configure(wren, { mute: true });
    // Squad by voice activation, then the Shared Radio and All Players by their talk keys.
    await hearsTone(wren, 0, 'Ivo');
    await configure(ivo, { keys: { native1: 'Mouse4' } });
    await hearsTone(nova, 1, 'Ivo');
    await configure(ivo, { keys: { native1: 'Mouse5' } });
    await hearsTone(nova, 2, 'Ivo');
    await hearsTone(wren, 2, 'Ivo');
    for (const page of [ivo, nova, wren]) {
      expect((await state(page))?.notice).toBeUndefined();
      expect(await failures(page)).toEqual([]);
    }
  } finally {
    await Promise.all([ivo, nova, wren].map((page) => page.close()));
  }
});

describe('encrypted on the page, where the engine has no script transforms', () => {
  it('a sender on a starved event thread sends fresh frames only, and nothing for silent outputs', async () => {
    const session = newSessionId();
    const key = new Uint8Array(randomBytes(32));
    const ivo = await joinSeat(session, 0, key, true);
    const wren = await joinSeat(session, 2, key, true);
    try {
      await configure(wren, { mute: true });
      await hearsTone(wren, 0, 'Ivo');
      // Every turn of Ivo's thread waits behind 60 ms of other work, and now and then it is held
      // for 400 ms at a stretch: what arrived meanwhile is too old to send.
      await ivo.evaluate(() => window.voice.starve(10, 6));
      for (let n = 0; n < 5; n++) {
        await ivo.evaluate(() => window.voice.block(400));
        await sleep(1000);
      }
      await hearsTone(wren, 0, 'Ivo');
      // Seat 0 speaks on the squad channel; its radio and All Players outputs carry silence.
      const outputs = await ivo.evaluate(() => window.voice.sending());
      expect(outputs).toHaveLength(3);
      const [squad, ...silent] = outputs.sort((a, b) => b.sent - a.sent);
      expect(squad.late).toBeGreaterThan(0);
      expect(squad.sent).toBeGreaterThan(squad.late);
      expect(squad.oldest).toBeLessThanOrEqual(MAX_FRAME_AGE_MS);
      for (const output of silent) {
        // What is left are the encoder's comfort-noise updates, a few a second.
        expect(output.sent).toBeLessThan(output.silent / 5);
        expect(output.oldest).toBeLessThanOrEqual(MAX_FRAME_AGE_MS);
      }
      expect(await failures(ivo)).toEqual([]);
    } finally {
      await Promise.all([ivo.close(), wren.close()]);
    }
  });
});
