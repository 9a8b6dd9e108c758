// The strong noise suppressor: a fixture of synthesised speech (espeak-ng) over fan noise rendered
// through the real RNNoise worklet in Chromium; and on real voice sessions, that Standard loads
// none of it and Strong puts it in front of the gate.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Suppression } from '../ui/src/session/settings';
import { RNNOISE_PROCESSOR } from '../ui/src/voice/suppressor';
import { launchChromium } from './support/chromium';
import { startLab, type Lab } from './support/lab';
import { bundle, servePage, type ServedPage } from './support/page';
import { ROOT } from './support/paths';
import { spoken } from './support/speech';
import { driverPage, newSessionId, seatAccess, start } from './support/voice';

const RATE = 48000;
const PHRASES = [
  'Contact left, two of them by the blue container.',
  'Moving up now. Cover me and watch the ridge.',
];
/** Fan noise alone before the first phrase (the suppressor settles), and between phrases. */
const LEAD_SECONDS = 1.5;
const PAUSE_SECONDS = 1.5;
/** Left out after each phrase: the suppressor's delay and its release. */
const AFTER_SPEECH_SECONDS = 0.3;

let scratch: string;
let browser: Browser;
let rendering: ServedPage | undefined;

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'halvane-suppressor-'));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await rendering?.close();
  rmSync(scratch, { recursive: true, force: true });
});

/** A desk fan: low-passed noise with the hum of its motor and blades; seeded, so every run is the same. */
function fan(frames: number): Float32Array {
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31) * 2 - 1;
  const out = new Float32Array(frames);
  let low = 0;
  for (let k = 0; k < frames; k++) {
    const t = k / RATE;
    low += 0.08 * (random() - low);
    out[k] =
      low +
      0.15 * random() +
      0.05 * Math.sin(2 * Math.PI * 100 * t) +
      0.03 * Math.sin(2 * Math.PI * 300 * t);
  }
  return out;
}

const rms = (s: Float32Array, from: number, to: number) => {
  let sum = 0;
  for (let k = Math.round(from * RATE); k < Math.round(to * RATE); k++) sum += s[k] * s[k];
  return Math.sqrt(sum / (Math.round(to * RATE) - Math.round(from * RATE)));
};
const scaled = (s: Float32Array, target: number) => {
  const now = rms(s, 0, s.length / RATE);
  return s.map((v) => (v * target) / now);
};
const db = (a: number, b: number) => 20 * Math.log10(a / b);

const toBase64 = (s: Float32Array) =>
  Buffer.from(s.buffer, s.byteOffset, s.byteLength).toString('base64');
const fromBase64 = (text: string) => {
  const bytes = Buffer.from(text, 'base64');
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
};

describe('strong suppression on speech over a fan, through the real worklet', () => {
  let speech: Float32Array;
  let noise: Float32Array;
  let output: Float32Array;
  const speaking: [number, number][] = [];
  const pauses: [number, number][] = [];

  beforeAll(async () => {
    const phrases = PHRASES.map((text, n) => scaled(spoken(text, join(scratch, `${n}.wav`)), 0.08));
    let at = LEAD_SECONDS;
    for (const phrase of phrases) {
      speaking.push([at, at + phrase.length / RATE]);
      at += phrase.length / RATE;
      pauses.push([at + AFTER_SPEECH_SECONDS, at + PAUSE_SECONDS]);
      at += PAUSE_SECONDS;
    }
    speech = new Float32Array(Math.ceil(at * RATE));
    speaking.forEach(([from], n) => speech.set(phrases[n], Math.round(from * RATE)));
    // About 18 dB below the speech, as a fan a metre away from a headset's microphone.
    noise = scaled(fan(speech.length), 0.01);
    // Audio worklets are for secure contexts: the page is served from 127.0.0.1.
    rendering = await servePage(await bundle(resolve(ROOT, 'e2e/support/suppressor-page.ts')));
    const tab = await browser.newPage();
    await tab.goto(rendering.url);
    const mixed = speech.map((s, k) => s + noise[k]);
    output = fromBase64(await tab.evaluate((m) => window.suppressor.render(m), toBase64(mixed)));
    await tab.close();
  }, 60_000);

  it('takes the fan in the pauses down by 15 dB or more', () => {
    for (const [from, to] of pauses) {
      expect(db(rms(output, from, to), rms(noise, from, to))).toBeLessThanOrEqual(-15);
    }
  });

  it('keeps the speech within 3 dB', () => {
    for (const [from, to] of speaking) {
      expect(Math.abs(db(rms(output, from, to), rms(speech, from, to)))).toBeLessThanOrEqual(3);
    }
  });
});

describe('the suppression chosen for a real session', () => {
  let lab: Lab;
  let served: ServedPage;
  let script: string;
  let media: Browser;

  beforeAll(async () => {
    script = await bundle(resolve(ROOT, 'e2e/support/ears-driver.ts'));
    [lab, served, media] = await Promise.all([
      startLab(),
      servePage(script),
      launchChromium({ fakeMedia: true }),
    ]);
  });

  afterAll(async () => {
    await Promise.all([media?.close(), served?.close(), lab?.stop()]);
  });

  const joined = async (suppression: Suppression): Promise<Page> => {
    const page = await driverPage(media, served.url, script);
    const access = await seatAccess(lab, newSessionId(), 2);
    expect(await start(page, 2, access, 'Wren', ['', ''], suppression)).toBe('Live');
    return page;
  };

  it.each<[Suppression, string[]]>([
    ['Standard', ['halvane-gate']],
    ['Strong', ['halvane-gate', RNNOISE_PROCESSOR]],
  ])('%s loads %j into the session', async (suppression, loaded) => {
    const page = await joined(suppression);
    expect(await page.evaluate(() => window.ears.modules())).toEqual(loaded);
    expect(await page.evaluate(() => window.ears.processors())).toEqual(loaded);
    await page.evaluate(() => window.voice.close());
    await page.close();
  });
});
