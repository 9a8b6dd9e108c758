// Node side of the voice suites: invitation access signed with the lab's key, pages that each hold
// one voice session (e2e/support/voice-driver.ts), and a test signal for Chromium's fake microphone.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { AccessToken } from 'livekit-server-sdk';
import type { Browser, Page } from 'puppeteer-core';
import type { SeatAccess } from '../../ui/src/session/invitation';
import { seatGrants } from '../../ui/src/session/seats';
import {
  INITIAL_SETTINGS as DEFAULT_SETTINGS,
  type SessionSettings,
  type Suppression,
} from '../../ui/src/session/settings';
import { LAB_SERVER_URL, type Lab } from './lab';
import { bundle } from './page';
import { ROOT } from './paths';

/** The controller's settings when a session goes live. */

/** The controller's settings when a session goes live. */
export { DEFAULT_SETTINGS };

export const newSessionId = () => randomBytes(16).toString('hex');

export interface Signing {
  /** Another secret than the lab's, which its server does not know. */
  secret?: string;
  /** Seconds from now to the passes' expiry; below zero for passes that have expired. */
  ttl?: number;
}

/** A seat's access for one session, signed with the lab's key as the host's signer signs invitations. */
export async function seatAccess(
  lab: Lab,
  session: string,
  id: number,
  { secret = lab.secret, ttl = 7200 }: Signing = {},
): Promise<SeatAccess> {
  const tokens = await Promise.all(
    seatGrants(id).map(async (grant) => {
      if (!grant) return '';
      const token = new AccessToken(lab.key, secret, { identity: `seat${id}`, ttl });
      token.addGrant({
        room: `${session}-${grant.room}`,
        roomJoin: true,
        canPublish: grant.publish,
        canSubscribe: true,
        canPublishData: false,
        canUpdateOwnMetadata: true,
      });
      return token.toJwt();
    }),
  );
  return {
    id,
    url: LAB_SERVER_URL,
    tokens: tokens as [string, string, string],
    expires: Date.now() + ttl * 1000,
    key: null,
  };
}

/** Sets the browser's microphone permission for `origin`, as a person does in its site settings. */
export async function microphonePermission(
  browser: Browser,
  origin: string,
  setting: 'denied' | 'granted',
): Promise<void> {
  const cdp = await browser.target().createCDPSession();
  try {
    await cdp.send('Browser.setPermission', {
      origin,
      permission: { name: 'microphone' },
      setting,
    });
  } finally {
    await cdp.detach();
  }
}

export const driverScript = () => bundle(resolve(ROOT, 'e2e/support/voice-driver.ts'));

/** Opens a page at `url` and puts the voice driver in it. */
export async function driverPage(browser: Browser, url: string, script: string): Promise<Page> {
  const page = await browser.newPage();
  await page.goto(url);
  if (!(await page.evaluate(() => 'voice' in window))) await page.addScriptTag({ content: script });
  return page;
}

/** Starts the page's session; gives "Live" or the message its connect() ended with. */
export function start(
  page: Page,
  id: number,
  access: SeatAccess | null,
  nickname = '',
  devices: [string, string] = ['', ''],
  suppression: Suppression = 'Standard',
) {
  const wire = access && { ...access, key: access.key && [...access.key] };
  return page.evaluate(
    (a, s, n, d, x) => window.voice.start(s, a, n, d, x),
    wire,
    id,
    nickname,
    devices,
    suppression,
  );
}

export function configure(page: Page, change: Partial<SessionSettings> = {}) {
  return page.evaluate((s) => window.voice.configure(s), { ...DEFAULT_SETTINGS, ...change });
}

/** Polls `read` until `done` holds for its value; fails with the last value after `ms`. */
export async function until<T>(read: () => Promise<T>, done: (value: T) => boolean, ms = 15_000) {
  const end = Date.now() + ms;
  let value = await read();
  while (!done(value)) {
    if (Date.now() > end) throw new Error(`still ${JSON.stringify(value)} after ${ms} ms`);
    await new Promise((r) => setTimeout(r, 100));
    value = await read();
  }
  return value;
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * A 16-bit mono WAV for --use-file-for-fake-audio-capture: a tone at 0.3 of full scale that steps
 * through four pitches every quarter second, so the capture's noise suppression never settles on it.
 *
 * `inTurns`, it sounds for the first 0.4 s of every second only, like a speaker who falls quiet and
 * speaks afresh. The engine's own fake microphone beeps for 20 ms every half second instead: short
 * enough to fall between two of the speaking indicator's looks (21 ms every 100 ms), and periodic,
 * so it can keep falling there for as long as the two clocks stay in step.
 */
export function writeToneFile(path: string, seconds = 10, inTurns = false): void {
  const rate = 48000;
  const frames = rate * seconds;
  const wav = Buffer.alloc(44 + frames * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + frames * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(frames * 2, 40);
  for (let k = 0; k < frames; k++) {
    const t = k / rate;
    const f = [330, 440, 550, 660][Math.floor(t * 4) % 4];
    // Every pitch passes through zero where a turn starts or ends, so no turn clicks.
    const sounding = !inTurns || t % 1 < 0.4;
    const sample = sounding ? 0.3 * Math.sin(2 * Math.PI * f * t) : 0;
    wav.writeInt16LE(Math.round(32767 * sample), 44 + k * 2);
  }
  writeFileSync(path, wav);
}

/**
 * The tone in turns as the fake microphone's capture, in a folder of its own: the engine flag that
 * plays it, and the folder's removal.
 */
export function voiceInTurns(): { flag: string; remove(): void } {
  const dir = mkdtempSync(join(tmpdir(), 'halvane-turns-'));
  const path = join(dir, 'turns.wav');
  writeToneFile(path, 10, true);
  return {
    flag: `--use-file-for-fake-audio-capture=${path}`,
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
