// The sound choices in the desktop window (Qt WebEngine's Chromium) against the lab: the release
// tail beside the talk keys and Strong noise suppression in the audio-device panel, stored beside
// the talk keys, and a join with Strong that goes live with the suppressor the document carries.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { SUPPRESSOR_ELEMENT_IDS } from '../ui/src/voice/suppressor';
import { startDesktop, type Desktop } from './support/desktop';
import { startLab, type Lab } from './support/lab';
import { clickButton, hostSession, lobbyOutcome, waitForLobby } from './support/lobby';

let lab: Lab;
let window: Desktop | undefined;
let env: Record<string, string>;

beforeAll(async () => {
  lab = await startLab();
  env = {
    QTWEBENGINE_CHROMIUM_FLAGS: `${lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS} --use-fake-device-for-media-stream`,
  };
});

afterAll(async () => {
  await window?.stop();
  await lab?.stop();
});

const open = async () => {
  window = await startDesktop({ env });
  await waitForLobby(window.page);
  await hostSession(window.page, { server: lab.tlsServer, key: lab.key, secret: lab.secret });
  expect(await lobbyOutcome(window.page)).toMatchObject({
    bar: expect.stringContaining('Squad A · Radio'),
  });
  return window.page;
};

const carried = (page: Desktop['page']) =>
  page.evaluate(
    (ids: string[]) => ids.filter((id) => document.getElementById(id) !== null),
    Object.values(SUPPRESSOR_ELEMENT_IDS),
  );

it('remembers the tail and Strong beside the talk keys, and joins live with the suppressor it carries', async () => {
  const page = await open();
  await (await page.waitForSelector('::-p-aria(Release tail)'))!.select('400');
  await (await page.waitForSelector('details.devices summary'))!.click();
  await (await page.waitForSelector('::-p-aria(Noise suppression)'))!.select('Strong');
  expect(await page.$eval('details.devices', (e) => e.textContent)).toContain('adds about 20 ms');
  expect(
    JSON.parse((await page.evaluate(() => localStorage.getItem('halvane.sound'))) ?? 'null'),
  ).toEqual({ tail: 400, cues: { 1: true, 2: true }, suppression: 'Strong' });

  // Nothing of the suppressor is unpacked before a join asks for it.
  expect(await carried(page)).toEqual(Object.values(SUPPRESSOR_ELEMENT_IDS));
  await (await page.waitForSelector('input[aria-label="Display name"]'))!.type('Ivo');
  await clickButton(page, 'Join with mic');
  await page.waitForFunction(
    () => document.querySelector('.join > span')?.textContent === 'Desktop · Live',
    { timeout: 30_000 },
  );
  // The join read the worklet and one WebAssembly build out of the document, and dropped the other.
  expect(await carried(page)).toEqual([]);
  expect(await page.$('.join [role="alert"]')).toBeNull();
});
