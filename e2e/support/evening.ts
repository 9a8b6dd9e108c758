// Steps of an evening in three real Halvane windows, read off what each window shows: the join
// bar's status, the Console panel's status line as it changes, the member lists. Shared by the
// evening on free cores and the evening beside a busy game.
import type { Page } from 'puppeteer-core';
import { expect } from 'vitest';
import { readClipboard } from './clipboard';
import { clickButton } from './lobby';
import type { XTest } from './xtest';

export const text = (page: Page, selector: string) =>
  page.$eval(selector, (element) => element.textContent ?? '');

/** The join bar's status, with its alert line when it shows one. */
export const joinStatus = (page: Page) =>
  page.$eval('.join', (bar) =>
    [bar.querySelector(':scope > span'), bar.querySelector('[role="alert"]')]
      .map((e) => e?.textContent)
      .filter(Boolean)
      .join(' · '),
  );

/** Waits until the selector's text satisfies the pattern, and answers it. */
export async function waitForText(page: Page, selector: string, pattern: RegExp): Promise<string> {
  const handle = await page.waitForFunction(
    (sel: string, source: string) => {
      const found = document.querySelector(sel)?.textContent ?? '';
      return new RegExp(source).test(found) ? found : false;
    },
    { timeout: 30_000, polling: 50 },
    selector,
    pattern.source,
  );
  return (await handle.jsonValue()) as string;
}

export const PANEL_STATUS = '.panel .status [aria-live="polite"]';

/**
 * Records every change of the Console panel's status line from now on, sampled far more often than
 * the status can change, so that no turn heard can slip between two looks.
 */
export async function recordStatus(page: Page) {
  await page.evaluate((sel: string) => {
    const w = window as unknown as { statusLog: string[]; statusTimer?: number };
    if (w.statusTimer) clearInterval(w.statusTimer);
    w.statusLog = [];
    w.statusTimer = window.setInterval(() => {
      const now = document.querySelector(sel)?.textContent ?? '';
      if (w.statusLog.at(-1) !== now) w.statusLog.push(now);
    }, 10);
  }, PANEL_STATUS);
}

export const statusLog = (page: Page) =>
  page.evaluate(() => (window as unknown as { statusLog: string[] }).statusLog.slice());

/** Waits until the panel has gone quiet and then heard `speaking` again: a turn heard afresh. */
export async function hearsAfresh(page: Page, speaking: string) {
  const heard = await page
    .waitForFunction(
      (words: string) => {
        const log = (window as unknown as { statusLog: string[] }).statusLog;
        const quiet = log.indexOf('No one speaking');
        return quiet >= 0 && log.indexOf(words, quiet) > quiet;
      },
      { timeout: 30_000, polling: 50 },
      speaking,
    )
    .then(
      () => true,
      () => false,
    );
  if (!heard) {
    const seen = { status: await joinStatus(page), panel: await statusLog(page) };
    throw new Error(`never heard "${speaking}" afresh: ${JSON.stringify(seen)}`);
  }
}

/** Chooses the channel in the side column and waits until its member list reads `names`. */
export async function expectMembers(page: Page, channel: string, names: string[]) {
  const rows = await page.$$('.side .channel');
  let found = false;
  for (const row of rows) {
    if ((await row.evaluate((e) => e.textContent ?? '')).includes(channel)) {
      await row.click();
      found = true;
      break;
    }
  }
  if (!found) throw new Error(`no channel ${channel} in the side column`);
  const read = () =>
    page.evaluate(() => ({
      channel: document.querySelector('.panel h1')?.textContent,
      names: [...document.querySelectorAll('.panel .member b')].map((b) => b.textContent),
    }));
  await page
    .waitForFunction(
      (c: string, n: string) =>
        document.querySelector('.panel h1')?.textContent === c &&
        JSON.stringify(
          [...document.querySelectorAll('.panel .member b')].map((b) => b.textContent),
        ) === n,
      { timeout: 30_000, polling: 50 },
      channel,
      JSON.stringify(names),
    )
    .catch(() => undefined);
  expect(await read()).toEqual({ channel, names });
}

export async function joinAs(page: Page, name: string) {
  await (await page.waitForSelector('input[aria-label="Display name"]'))!.click();
  await page.keyboard.sendCharacter(name);
  await clickButton(page, 'Join with mic');
  await waitForText(page, '.join > span', /· (Live|Offline)$/);
}

/** The host's window copies the seat's code; it is answered as it lies on the system clipboard. */
export async function copyCode(host: Page, label: string): Promise<string | null> {
  await clickButton(host, label);
  await host.waitForFunction(
    (l: string) =>
      [...document.querySelectorAll('.passes button')].some(
        (b) => b.textContent === l && b.querySelector('.lucide-check'),
      ),
    { timeout: 10_000 },
    label,
  );
  return readClipboard();
}

/**
 * Ivo holds the radio shortcut while the stand-in game window has the focus, until Nova has heard
 * him afresh twice; answers what Wren's panel showed over the second of those turns.
 */
export async function radioTurn(game: XTest, ivo: Page, nova: Page, wren: Page): Promise<string[]> {
  await game.send('focus');
  for (const key of ['Control_L', 'Shift_L', 'r']) await game.send(`key-down ${key}`);
  try {
    await waitForText(ivo, '.route', /^TX · Shared Radio$/);
    // A turn sent on Squad A just before the switch may still be on its way to Wren: her record
    // starts once Nova has heard the radio, and spans one whole further turn on the radio.
    await recordStatus(nova);
    await hearsAfresh(nova, 'Ivo speaking');
    await Promise.all([recordStatus(nova), recordStatus(wren)]);
    await hearsAfresh(nova, 'Ivo speaking');
    return await statusLog(wren);
  } finally {
    // Keys left down on the X server would hold the talk keys of every later window and suite.
    for (const key of ['r', 'Shift_L', 'Control_L']) await game.send(`key-up ${key}`);
  }
}

/** What Wren's panel showed since it last went quiet: only "No one speaking" when she heard nothing. */
export const sinceQuiet = (log: string[]) => log.slice(log.indexOf('No one speaking'));
