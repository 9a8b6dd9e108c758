// Voice sessions in headless Chromium pages against the lab's real LiveKit server: one page per seat,
// Chromium's fake microphone as the voice (a tone in turns, or a steady tone for the radio speaker).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MESSAGES } from '../ui/src/voice/messages';
import type { SessionSettings } from '../ui/src/session/settings';
import { launchChromium } from './support/chromium';
import { LAB_ORIGIN, startLab, type Lab } from './support/lab';
import { servePage, type ServedPage } from './support/page';
import type { FeedView } from './support/voice-driver';
import {
  configure,
  DEFAULT_SETTINGS,
  driverPage,
  driverScript,
  microphonePermission,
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
let speaking: Browser;
let toning: Browser;
let scratch: string;

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'halvane-voice-'));
  const tone = join(scratch, 'tone.wav');
  const turns = join(scratch, 'turns.wav');
  writeToneFile(tone);
  writeToneFile(turns, 10, true);
  script = await driverScript();
  [lab, served, speaking, toning] = await Promise.all([
    startLab(),
    servePage(script),
    launchChromium({ fakeMedia: true, args: [`--use-file-for-fake-audio-capture=${turns}`] }),
    launchChromium({ fakeMedia: true, args: [`--use-file-for-fake-audio-capture=${tone}`] }),
  ]);
});

afterAll(async () => {
  await Promise.all([speaking?.close(), toning?.close(), served?.close(), lab?.stop()]);
  rmSync(scratch, { recursive: true, force: true });
});

const state = (page: Page) => page.evaluate(() => window.voice.state());
const feeds = (page: Page) => page.evaluate(() => window.voice.feeds());
const heard = (page: Page) => page.evaluate(() => window.voice.takeHeard());
const failures = (page: Page) => page.evaluate(() => window.voice.failures());
const captures = (page: Page) => page.evaluate(() => window.voice.captures());

/** Joins one seat of an invitation session in a fresh page and waits until it is live. */
async function joinSeat(session: string, id: number, nickname: string, browser = speaking) {
  const page = await driverPage(browser, served.url, script);
  expect(await start(page, id, await seatAccess(lab, session, id), nickname)).toBe('Live');
  await configure(page);
  return page;
}

const sorted = (seats: readonly number[]) => [...seats].sort();

describe('one invitation session of four seats', () => {
  const session = newSessionId();
  const LONG = 'Ivo of the Northern Reach, Esq.';
  let ivo: Page, nova: Page, wren: Page, quinn: Page;
  /** The squads stay quiet unless a case lets a seat talk. */
  const quiet = { mute: true };

  beforeAll(async () => {
    // One at a time, so that the order of arrival in every room is known.
    ivo = await joinSeat(session, 0, LONG);
    nova = await joinSeat(session, 1, 'Nova', toning);
    wren = await joinSeat(session, 2, 'Wren W.');
    quinn = await joinSeat(session, 5, 'Q');
  });

  afterAll(async () => {
    await Promise.all([ivo, nova, wren, quinn].map((page) => page?.close()));
  });

  it('lists members per room in order of arrival, own seat first, and names cut to 24', async () => {
    const members = (page: Page) =>
      until(
        () => state(page),
        (s) => s?.members[2].length === 4,
      );
    expect((await members(ivo))?.members).toEqual([
      [0, 2],
      [0, 1],
      [0, 1, 2, 5],
    ]);
    const atNova = (await members(nova))!;
    expect(atNova.members.slice(0, 2)).toEqual([
      [1, 5],
      [1, 0],
    ]);
    expect(atNova.members[2][0]).toBe(1);
    expect(sorted(atNova.members[2])).toEqual([0, 1, 2, 5]);
    const atQuinn = (await members(quinn))!;
    expect(atQuinn.members[0]).toEqual([5, 1]);
    expect(atQuinn.members[1]).toEqual([]);
    expect(atQuinn.members[2][0]).toBe(5);
    expect(sorted(atQuinn.members[2])).toEqual([0, 1, 2, 5]);
    expect(atQuinn.aliases).toEqual({ 0: LONG.slice(0, 24), 1: 'Nova', 2: 'Wren W.' });
    expect((await state(ivo))?.aliases).toEqual({ 1: 'Nova', 2: 'Wren W.', 5: 'Q' });
  });

  it('receives one feed per published track per room; seat 5 publishes in its squad room only', async () => {
    const byChannel = (list: FeedView[]) => list.map((f) => `${f.i}:${f.name}`).sort();
    const expected = new Map([
      [ivo, ['0:Wren', '1:Nova', '2:Nova']],
      [nova, ['0:Quinn', '1:Ivo', '2:Ivo']],
      [wren, ['0:Ivo', '2:Ivo', '2:Nova']],
      [quinn, ['0:Nova', '2:Ivo', '2:Nova']],
    ]);
    for (const [page, list] of expected) {
      await until(
        async () => byChannel(await feeds(page)),
        (seen) => seen.join() === list.join(),
      );
    }
  });

  it("hears seat 2's voice-activated squad audio in Squad A only", async () => {
    for (const page of [ivo, nova, wren, quinn]) await configure(page);
    await Promise.all([ivo, nova, quinn].map(heard));
    await until(
      async () => (await heard(ivo))[0],
      (names) => names.includes('Wren'),
    );
    await sleep(2000);
    for (const page of [nova, quinn]) expect((await heard(page)).flat()).not.toContain('Wren');
  });

  it.each<[string, Partial<SessionSettings>]>([
    ['deafened', { deaf: true }],
    ['muted', { mute: true }],
  ])('takes seat 2 off the air while %s alone, and puts her back after', async (_, off) => {
    for (const page of [ivo, nova, quinn]) await configure(page, quiet);
    await configure(wren, off);
    await until(
      async () => (await state(wren))?.sending,
      (sending) => sending === -1,
    );
    // A word already on its way still plays out at seat 0 (and is carried into the next take while
    // it does); the check starts once seat 0 hears her no more.
    await until(
      async () => (await state(ivo))?.speakers[0],
      (names) => names?.includes('Wren') === false,
    );
    await heard(ivo);
    await sleep(2500);
    expect((await heard(ivo))[0]).not.toContain('Wren');
    expect((await state(wren))?.sending).toBe(-1);
    await configure(wren);
    await until(
      async () => (await heard(ivo))[0],
      (names) => names.includes('Wren'),
    );
  });

  it('carries seat 0 holding the radio key to seat 1 on the Shared Radio and to nobody else', async () => {
    for (const page of [nova, wren, quinn]) await configure(page, quiet);
    await configure(ivo, { keys: { native1: 'Mouse4' } });
    await until(
      async () => (await state(ivo))?.sending,
      (sending) => sending === 1,
    );
    await sleep(500);
    await Promise.all([ivo, nova, wren, quinn].map(heard));
    await until(
      async () => (await heard(nova))[1],
      (names) => names.includes('Ivo'),
    );
    await sleep(2000);
    expect(await heard(nova)).toEqual([[], expect.any(Array), []]);
    for (const page of [wren, quinn]) expect((await heard(page)).flat()).not.toContain('Ivo');
    await configure(ivo, quiet);
  });

  describe('listening at seat 0 while seat 1 talks on the Shared Radio', () => {
    beforeAll(async () => {
      for (const page of [ivo, wren, quinn]) await configure(page, quiet);
      await configure(nova, { keys: { native1: 'Mouse4' } });
      await until(
        async () => (await state(ivo))?.speakers[1],
        (names) => names?.includes('Nova') === true,
      );
    });

    afterAll(() => configure(nova, quiet));

    /** Seat 0's feeds once the gains have settled (the time constant is 10 ms). */
    async function settled(change: Partial<SessionSettings>) {
      await configure(ivo, { ...quiet, ...change });
      await sleep(400);
      const list = await feeds(ivo);
      return { speakers: (await state(ivo))?.speakers, feeds: list };
    }
    const gain = (list: FeedView[], i: number, name: string) =>
      list.find((f) => f.i === i && f.name === name)?.gain;

    it('ducks the other channels to 0.35 of their volume while the radio has a speaker', async () => {
      const { speakers, feeds: list } = await settled({});
      expect(speakers?.[1]).toEqual(['Nova']);
      expect(gain(list, 1, 'Nova')).toBeCloseTo(0.72 * 0.72, 3);
      expect(gain(list, 0, 'Wren')).toBeCloseTo(0.85 * 0.35, 3);
      expect(gain(list, 2, 'Nova')).toBeCloseTo(0.65 * 0.72 * 0.35, 3);
    });

    it.each<[string, Partial<SessionSettings>, [number, number, number], boolean]>([
      ['deaf', { deaf: true }, [0, 0, 0], false],
      ['the radio switched off', { disabled: { 1: true } }, [0.85, 0, 0.65 * 0.72], false],
      ['Nova muted', { disabled: { Nova: true } }, [0.85, 0, 0], false],
      [
        'the radio at level 0',
        { levels: { ...DEFAULT_SETTINGS.levels, 1: 0 } },
        [0.85, 0, 0.65 * 0.72],
        false,
      ],
      ['no priority channel', { priority: null }, [0.85, 0.72 * 0.72, 0.65 * 0.72], true],
    ])('with %s', async (_, change, [squad, radio, all], listed) => {
      const { speakers, feeds: list } = await settled(change);
      expect(speakers?.[1]).toEqual(listed ? ['Nova'] : []);
      expect(gain(list, 0, 'Wren')).toBeCloseTo(squad, 3);
      expect(gain(list, 1, 'Nova')).toBeCloseTo(radio, 3);
      expect(gain(list, 2, 'Nova')).toBeCloseTo(all, 3);
    });

    it('pans each channel left, centre or right', async () => {
      const { feeds: list } = await settled({ pan: ['Left', 'Both', 'Right'] });
      expect(list.map((f) => [f.i, f.pan]).sort()).toEqual([
        [0, -1],
        [1, 0],
        [2, 1],
      ]);
    });

    it('lets the other channels come back once the radio falls silent', async () => {
      await configure(nova, quiet);
      await until(
        async () => (await state(ivo))?.speakers[1],
        (names) => names?.length === 0,
      );
      const { feeds: list } = await settled({});
      expect(gain(list, 0, 'Wren')).toBeCloseTo(0.85, 3);
      expect(gain(list, 2, 'Nova')).toBeCloseTo(0.65 * 0.72, 3);
    });
  });
});

describe('lab mode', () => {
  it('takes tokens from the lab token service and joins its server by seat name', async () => {
    // A page of the lab's own origin, which its token service answers.
    const [ellis, dale] = await Promise.all(
      [3, 4].map(() => driverPage(speaking, `${LAB_ORIGIN}/voice-test`, script)),
    );
    try {
      expect(await start(ellis, 3, null)).toBe('Live');
      expect(await start(dale, 4, null)).toBe('Live');
      await configure(dale);
      const atDale = await until(
        () => state(dale),
        (s) => s?.members[0].length === 2,
      );
      expect(atDale?.members).toEqual([[4, 3], [], [4, 3]]);
      await until(
        async () => (await feeds(dale)).map((f) => `${f.i}:${f.name}`),
        (list) => list.join() === '0:Ellis',
      );
    } finally {
      await Promise.all([ellis.close(), dale.close()]);
    }
  });
});

describe('faults', () => {
  /** The page's session failed once with `message`, and its microphone is released. */
  async function endedWith(page: Page, message: string, ms?: number) {
    await until(
      () => failures(page),
      (list) => list.length > 0,
      ms,
    );
    await sleep(1000);
    expect(await failures(page)).toEqual([message]);
    expect(await captures(page)).toEqual(['ended']);
  }

  it('a second page on the same seat displaces the first', async () => {
    const session = newSessionId();
    const first = await joinSeat(session, 3, 'Ellis');
    const second = await joinSeat(session, 3, 'Ellis again');
    try {
      await endedWith(first, MESSAGES.roomDisconnected);
      expect(await failures(second)).toEqual([]);
    } finally {
      await Promise.all([first.close(), second.close()]);
    }
  });

  it('a page starved for 3 s keeps its session', async () => {
    const page = await joinSeat(newSessionId(), 6, 'Blake');
    try {
      await page.evaluate(() => window.voice.block(3000));
      await sleep(1000);
      expect(await failures(page)).toEqual([]);
      expect(await captures(page)).toEqual(['live']);
    } finally {
      await page.close();
    }
  });

  it('a wall clock 3 s ahead of the monotonic one, as after the machine slept, pauses the session', async () => {
    const page = await joinSeat(newSessionId(), 6, 'Blake');
    try {
      // A machine cannot be put to sleep on cue; its trace on the page's clocks can.
      await page.evaluate(() => {
        const wall = Date.now.bind(Date);
        Date.now = () => wall() + 3000;
      });
      await endedWith(page, MESSAGES.paused);
    } finally {
      await page.close();
    }
  });

  it('the capture track ending disconnects the microphone', async () => {
    const page = await joinSeat(newSessionId(), 7, 'Rowan');
    const origin = new URL(served.url).origin;
    try {
      // Taking the permission back ends the live capture, as unplugging the device does.
      await microphonePermission(speaking, origin, 'denied');
      await endedWith(page, MESSAGES.microphoneGone);
    } finally {
      await microphonePermission(speaking, origin, 'granted');
      await page.close();
    }
  });

  // Last: the lab is gone afterwards.
  it('the LiveKit server going away interrupts the session', async () => {
    const page = await joinSeat(newSessionId(), 0, 'Ivo');
    try {
      // Frozen, the server answers nothing, yet holds the lab's ports, so that no other lab on
      // this machine can take them over before the client gives up.
      process.kill(lab.servers.livekit, 'SIGSTOP');
      // Nothing closes: the session ends once its peer connections stop answering.
      await endedWith(page, MESSAGES.interrupted, 60_000);
    } finally {
      process.kill(lab.servers.livekit, 'SIGKILL');
      await page.close();
    }
  });
});
