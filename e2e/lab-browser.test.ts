// The lab browser client against the real lab: a seat joins its LiveKit rooms with Chromium's fake
// microphone, goes Live, talks on the radio with the R key, leaves, and joins again with nothing held.
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './support/chromium';
import { startLab, type Lab } from './support/lab';

const LAB_PAGE = 'http://127.0.0.1:17883/';

let lab: Lab | undefined;
let browser: Browser | undefined;
let page: Page;

beforeAll(async () => {
  lab = await startLab();
  browser = await launchChromium({ fakeMedia: true });
  page = await browser.newPage();
  await page.goto(LAB_PAGE);
  await page.waitForSelector('.join');
});

afterAll(async () => {
  await browser?.close();
  await lab?.stop();
});

const text = (selector: string) =>
  page.$eval(selector, (el) => el.textContent?.replace(/\s+/g, ' ').trim());

/**
 * Waits until the element reads `expected` (or an alert shows) and checks what the page showed at
 * that moment: the route status flickers with the fake microphone's beeps, so a second read could
 * see a later state.
 */
async function waitForText(selector: string, expected: string, timeout = 30_000) {
  const seen = await page
    .waitForFunction(
      (sel: string, want: string) => {
        const shown = document.querySelector(sel)?.textContent?.replace(/\s+/g, ' ').trim();
        const alert = document.querySelector('[role="alert"]')?.textContent ?? '';
        return shown === want || alert ? { shown, alert } : false;
      },
      { timeout },
      selector,
      expected,
    )
    .then((handle) => handle.jsonValue() as Promise<{ shown?: string; alert: string }>)
    .catch(async () => ({
      shown: await text(selector),
      alert: await page.evaluate(() => document.querySelector('[role="alert"]')?.textContent ?? ''),
    }));
  expect(seen.alert).toBe('');
  expect(seen.shown).toBe(expected);
}

async function clickJoinButton(label: string) {
  const button = (await page.waitForSelector('.join button'))!;
  expect(await button.evaluate((el) => el.textContent)).toBe(label);
  await button.click();
}

describe('lab browser', () => {
  it('joins a chosen seat, talks on the radio, leaves, and rejoins with no key held', async () => {
    expect(await text('.join span')).toBe('Browser · Offline');
    await page.select('select[aria-label="Player"]', '1');
    await clickJoinButton('Join with mic');
    await waitForText('.join span', 'Browser · Live');
    await waitForText('.route', 'Voice · Squad B');

    await page.keyboard.down('KeyR');
    await waitForText('.route', 'TX · Shared Radio', 5_000);

    // Leave while R is still held: no keyup ever comes for it.
    await clickJoinButton('Leave');
    await waitForText('.join span', 'Browser · Offline');
    await waitForText('.route', 'Mic off');

    await clickJoinButton('Join with mic');
    await waitForText('.join span', 'Browser · Live');
    await waitForText('.route', 'Voice · Squad B');
    await page.keyboard.up('KeyR');
    await clickJoinButton('Leave');
    await waitForText('.join span', 'Browser · Offline');
  });
});
