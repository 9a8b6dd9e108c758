// The join bar of the real desktop window when a join fails for a cause the player can mend: the
// window's own engine finds no microphone, or nothing answers at the address the code names.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { seatPasses } from '../ui/src/testing/seat-passes';
import { JOIN_FAILURES, unreachable } from '../ui/src/voice/join-failure';
import { freePort, startDesktop, type Desktop } from './support/desktop';

let bare: Desktop;
let faked: Desktop;

beforeAll(async () => {
  [bare, faked] = await Promise.all([
    // This machine has no capture device of its own.
    startDesktop(),
    startDesktop({ env: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' } }),
  ]);
});

afterAll(async () => {
  await Promise.all([bare?.stop(), faked?.stop()]);
});

/** Pastes a seat 2 code for `server`, joins as Wren, and gives the join bar's alert. */
async function joinAlert(desktop: Desktop, server: string) {
  const page = desktop.page;
  const invite = (await page.waitForSelector('textarea[name="invite"]', { timeout: 30_000 }))!;
  await invite.click();
  await page.keyboard.sendCharacter(`HL1~wss://${server}~${seatPasses()[2]}`);
  await (await page.waitForSelector('::-p-aria(Review invitation)'))!.click();
  await (await page.waitForSelector('::-p-aria(Display name)'))!.type('Wren');
  await (await page.waitForSelector('::-p-aria(Join with mic)'))!.click();
  const alert = (await page.waitForSelector('.join [role="alert"]', { timeout: 30_000 }))!;
  const text = await alert.evaluate((el) => el.textContent);
  expect(await page.$eval('.join span', (el) => el.textContent)).toBe('Desktop · Offline');
  return text;
}

it('says that no microphone was found', async () => {
  expect(await joinAlert(bare, 'voice.example.org')).toBe(JOIN_FAILURES.noMicrophone);
});

it('names the server it cannot reach', async () => {
  const port = await freePort();
  expect(await joinAlert(faked, `nobody.localhost:${port}`)).toBe(
    unreachable(`nobody.localhost:${port}`),
  );
});
