// The lab browser client with two real seats on the local lab: what the leader's views show while
// Wren speaks on Squad A, and while the leader holds the radio talk button.
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './support/chromium';
import { LAB_ORIGIN, startLab, type Lab } from './support/lab';
import { voiceInTurns } from './support/voice';

let lab: Lab | undefined;
const browsers: Browser[] = [];
let leader: Page;
let wren: Page;
let voice: ReturnType<typeof voiceInTurns> | undefined;

/**
 * Opens the lab client in a browser of its own (so each seat's page is in the foreground and never
 * throttled), picks the seat and joins with Chromium's fake microphone speaking in turns.
 */
async function joinSeat(seat: number): Promise<Page> {
  const browser = await launchChromium({
    fakeMedia: true,
    args: [voice!.flag],
  });
  browsers.push(browser);
  const page = await browser.newPage();
  await page.setViewport({ width: 1080, height: 780 });
  await page.goto(`${LAB_ORIGIN}/`);
  await page.waitForSelector('.join');
  await page.select('select[aria-label="Player"]', String(seat));
  await page.click('.join button');
  await until(page, () => {
    const status = document.querySelector('.join > span')?.textContent;
    return status === 'Browser · Live' || document.querySelector('[role="alert"]') !== null;
  });
  expect(await page.$eval('.join > span', (e) => e.textContent)).toBe('Browser · Live');
  return page;
}

/** Waits, without failing, until the condition holds in the page; the caller then checks. */
async function until(page: Page, condition: () => boolean, timeout = 30_000): Promise<void> {
  await page.waitForFunction(condition, { timeout, polling: 50 }).catch(() => undefined);
}

interface Heard {
  status: string | null | undefined;
  markers: string[];
  onAir: string | null | undefined;
  onAirChannel: string | null | undefined;
}

/**
 * The panel's status text, the names of the member rows with the speaking marker and the "Now on
 * air" lines, read together in the first moment the panel shows a speaker. The fake microphone pauses
 * between turns for longer than the speaking hold, so separate reads could straddle a turn's end.
 */
const whenHeard = (page: Page) =>
  page
    .waitForFunction(
      (): Heard | false => {
        const status = document.querySelector('.status [aria-live="polite"]')?.textContent;
        if (!status || status === 'No one speaking') return false;
        return {
          status,
          markers: [...document.querySelectorAll('.member')]
            .filter((row) => row.querySelector(':scope > svg.lucide-audio-lines.orange'))
            .map((row) => row.querySelector('b')?.textContent ?? ''),
          onAir: document.querySelector('.signal p')?.textContent,
          onAirChannel: document.querySelector('.signal small')?.textContent,
        };
      },
      { timeout: 30_000, polling: 50 },
    )
    .then((handle) => handle.jsonValue() as Promise<Heard>)
    .catch(() => undefined);

beforeAll(async () => {
  voice = voiceInTurns();
  lab = await startLab();
  leader = await joinSeat(0);
  wren = await joinSeat(2);
});

afterAll(async () => {
  await Promise.all(browsers.map((browser) => browser.close()));
  await lab?.stop();
  voice?.remove();
});

describe('views on the lab', () => {
  it('Wren sees her squad and All Players, listen only, and no talk buttons', async () => {
    const channels = await wren.$$eval('.channel small', (all) => all.map((e) => e.textContent));
    expect(channels).toEqual(['Voice activation', 'Listen only']);
    expect(await wren.$$('.keys button')).toHaveLength(0);
  });

  it("Wren speaking shows on the leader's Squad A panel, with the marker on her row", async () => {
    // The leader's own fake microphone speaks too: muted, the panel shows only what is received.
    await leader.click('button[aria-label="Mute mic"]');
    await leader.click('.channel');
    expect(await leader.$eval('h1', (e) => e.textContent)).toBe('Squad A');
    expect(await whenHeard(leader)).toEqual({
      status: 'Wren speaking',
      markers: ['Wren'],
      onAir: 'Wren',
      onAirChannel: 'Squad A',
    });
  });

  it('holding the radio talk button transmits on Shared Radio', async () => {
    await leader.click('button[aria-label="Unmute mic"]');
    const talk = (await leader.$('button[aria-label="Hold to talk to Shared Radio"]'))!;
    const box = (await talk.boundingBox())!;
    await leader.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await leader.mouse.down();
    await until(
      leader,
      () => document.querySelector('.route')?.textContent === 'TX · Shared Radio',
    );
    expect(await leader.$eval('.route', (e) => [e.textContent, e.className])).toEqual([
      'TX · Shared Radio',
      'route tx',
    ]);
    expect(await talk.evaluate((e) => e.className)).toBe('talk live');
    await leader.mouse.up();
    await until(
      leader,
      () => document.querySelector('.route')?.textContent !== 'TX · Shared Radio',
    );
    expect(await leader.$eval('.route', (e) => e.textContent)).toMatch(/^(Voice|TX) · Squad A$/);
  });
});
