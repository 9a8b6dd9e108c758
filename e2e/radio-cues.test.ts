// Radio cues and the release tail on real voice sessions against the lab's LiveKit server: what
// each page plays into its own speakers is heard at the nodes connected to them
// (e2e/support/ears-driver.ts); every seat's microphone is a steady tone.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { SessionSettings } from '../ui/src/session/settings';
import { launchChromium } from './support/chromium';
import { startLab, type Lab } from './support/lab';
import { bundle, servePage, type ServedPage } from './support/page';
import { ROOT } from './support/paths';
import type { Heard } from './support/ears-driver';
import {
  configure,
  driverPage,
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
  scratch = mkdtempSync(join(tmpdir(), 'halvane-cues-'));
  const tone = join(scratch, 'tone.wav');
  writeToneFile(tone, 30);
  script = await bundle(resolve(ROOT, 'e2e/support/ears-driver.ts'));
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

const state = (page: Page) => page.evaluate(() => window.voice.state());
const take = (page: Page) => page.evaluate(() => window.ears.take());
const none: Heard = { bursts: 0, peak: 0 };

async function joinSeat(session: string, id: number, settings: Partial<SessionSettings>) {
  const page = await driverPage(browser, served.url, script);
  expect(await start(page, id, await seatAccess(lab, session, id), `seat ${id}`)).toBe('Live');
  await configure(page, settings);
  return page;
}

const RADIO = { native1: 'Mouse4' } as const;

describe('radio cues on a real session', () => {
  const session = newSessionId();
  let ivo: Page, nova: Page, wren: Page;
  /** Ivo listens; his own microphone stays off the air. */
  const listening: Partial<SessionSettings> = { mute: true };

  beforeAll(async () => {
    ivo = await joinSeat(session, 0, listening);
    nova = await joinSeat(session, 1, { mute: true });
    wren = await joinSeat(session, 2, { mute: true });
    await until(
      () => state(ivo),
      (s) => s?.members[1].length === 2 && s.members[0].length === 2,
    );
  });

  /** Nova holds the radio key for a second with the given settings, then lets go and goes quiet. */
  async function novaTalks(settings: Partial<SessionSettings> = {}) {
    await take(ivo);
    await take(nova);
    await configure(nova, { ...settings, keys: RADIO });
    await until(
      () => state(ivo),
      (s) => s?.speakers[1].length === 1,
    );
    await sleep(800);
    await configure(nova, { ...settings, mute: true });
    await until(
      () => state(ivo),
      (s) => s?.speakers[1].length === 0,
    );
    await sleep(500);
  }

  it('squelches at the start and the end of a transmission heard on Shared Radio', async () => {
    await novaTalks();
    const { voices, cues } = await take(ivo);
    expect(voices.bursts).toBe(1);
    expect(cues.bursts).toBe(2);
    // At the radio's level (72 %) and below the voice it frames.
    expect(cues.peak).toBeGreaterThan(0.01);
    expect(cues.peak).toBeLessThan(0.3);
  });

  it('plays no squelch on Shared Radio when its switch is off', async () => {
    await configure(ivo, { ...listening, cues: { 1: false, 2: true } });
    await novaTalks();
    const { voices, cues } = await take(ivo);
    expect(voices.bursts).toBe(1);
    expect(cues).toEqual(none);
    await configure(ivo, listening);
  });

  it('never squelches on the squad channel', async () => {
    await take(ivo);
    await configure(wren, {});
    await until(
      () => state(ivo),
      (s) => s?.speakers[0].length === 1,
    );
    await sleep(800);
    await configure(wren, { mute: true });
    await until(
      () => state(ivo),
      (s) => s?.speakers[0].length === 0,
    );
    await sleep(500);
    const { voices, cues } = await take(ivo);
    expect(voices.bursts).toBeGreaterThan(0);
    expect(cues).toEqual(none);
  });

  it("clicks in the talker's own ears as the key opens and closes the air, and sends no click", async () => {
    // Nova's microphone level at 0: whatever the listener hears of her could only be a cue sent.
    const silent = { levels: { Nova: 0 } };
    await take(ivo);
    await take(nova);
    await configure(nova, { ...silent, keys: RADIO });
    await until(
      () => state(nova),
      (s) => s?.sending === 1,
    );
    await sleep(500);
    await configure(nova, silent);
    await until(
      () => state(nova),
      (s) => s?.sending !== 1,
    );
    await sleep(500);
    await configure(nova, { mute: true });
    const talker = await take(nova);
    expect(talker.cues.bursts).toBe(2);
    expect(talker.cues.peak).toBeGreaterThan(0.05);
    const listener = await take(ivo);
    expect(listener.voices.peak).toBeLessThan(0.002);
    expect(listener.cues).toEqual(none);
  });

  it('keeps the air over the release tail: the gate reports the radio until it ends', async () => {
    const sending: number[] = [];
    await configure(nova, { tail: 400, keys: RADIO });
    await until(
      () => state(nova),
      (s) => s?.sending === 1,
    );
    await configure(nova, { tail: 400, mute: false });
    // Right after the release, and again well inside the tail, the readout still says TX.
    for (const ms of [0, 200]) {
      await sleep(ms);
      sending.push((await state(nova))!.sending);
    }
    await until(
      () => state(nova),
      (s) => s?.sending !== 1,
    );
    await configure(nova, { mute: true });
    expect(sending).toEqual([1, 1]);
  });
});
