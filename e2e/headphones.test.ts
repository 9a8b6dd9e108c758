// Headphones in the real desktop window on a sound server with two outputs, "speakers" (the
// default) and "headphones": the voice that the window receives plays on the output the device
// picker chose and on no other. Where the engine cannot choose an output, the picker says so.
// Ivo (seat 0) speaks the tone in turns; Wren (seat 2) listens.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { DEVICE_HINT } from '../ui/src/pilot/DevicePicker';
import { readClipboard } from './support/clipboard';
import { QT_RUNTIME, startDesktop, type Desktop } from './support/desktop';
import { startLab, type Lab } from './support/lab';
import { clickButton, hostSession, lobbyOutcome, typeInto, waitForLobby } from './support/lobby';
import { startPulse, type Pulse } from './support/pulse';
import { voiceInTurns } from './support/voice';

let lab: Lab;
let pulse: Pulse;
let ivo: Desktop;
let wren: Desktop;
let voice: ReturnType<typeof voiceInTurns> | undefined;

beforeAll(async () => {
  voice = voiceInTurns();
  pulse = await startPulse(['speakers', 'headphones']);
  lab = await startLab();
  const trust = lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS;
  ivo = await startDesktop({
    env: {
      QTWEBENGINE_CHROMIUM_FLAGS: `${trust} --use-fake-device-for-media-stream ${voice.flag}`,
    },
  });
  // Wren's devices are the sound server's (the engine's fake ones would replace its outputs too):
  // her microphone hears the speakers, and she mutes it.
  wren = await startDesktop({
    env: { ...pulse.loop('speakers'), QTWEBENGINE_CHROMIUM_FLAGS: trust },
  });
  await Promise.all([ivo, wren].map((w) => waitForLobby(w.page)));
});

afterAll(async () => {
  await Promise.all([ivo?.stop(), wren?.stop()]);
  await lab?.stop();
  await pulse?.stop();
  voice?.remove();
});

const status = (desktop: Desktop) => desktop.page.$eval('.join > span', (e) => e.textContent);

async function join(desktop: Desktop, name: string) {
  const field = (await desktop.page.waitForSelector('input[aria-label="Display name"]'))!;
  await field.click({ count: 3 });
  await desktop.page.keyboard.sendCharacter(name);
  await clickButton(desktop.page, 'Join with mic');
  await desktop.page.waitForFunction(
    () => /· (Live|Offline)$/.test(document.querySelector('.join > span')?.textContent ?? ''),
    { timeout: 30_000 },
  );
  expect(await status(desktop)).toBe('Desktop · Live');
}

/** How loud each output plays over 3 s, a span holding several of Ivo's turns. */
async function outputs() {
  const [speakers, headphones] = await Promise.all(
    ['speakers', 'headphones'].map((sink) => pulse.loudness(sink, 3000)),
  );
  return { speakers: speakers! > 0.01, headphones: headphones! > 0.01 };
}

it('plays on the default output until the player chooses headphones', async () => {
  await hostSession(ivo.page, { server: lab.tlsServer, key: lab.key, secret: lab.secret });
  await lobbyOutcome(ivo.page);
  await clickButton(ivo.page, 'Invite teammates');
  await clickButton(ivo.page, 'Squad A · Player 2');
  await ivo.page.waitForFunction(
    () =>
      [...document.querySelectorAll('.passes button')].some(
        (b) => b.textContent === 'Squad A · Player 2' && b.querySelector('.lucide-check'),
      ),
    { timeout: 10_000 },
  );
  const code = (await readClipboard())!;
  await clickButton(wren.page, 'Join session');
  await typeInto(wren.page, 'invite', code);
  await clickButton(wren.page, 'Review invitation');
  await lobbyOutcome(wren.page);

  await join(ivo, 'Ivo');
  await join(wren, 'Wren');
  await clickButton(wren.page, 'Mute mic');
  expect(await outputs()).toEqual({ speakers: true, headphones: false });
});

it(
  QT_RUNTIME === 'current'
    ? 'plays on the headphones alone once they are chosen for the next join'
    : 'keeps the headphone box disabled and says where to choose them',
  async () => {
    await clickButton(wren.page, 'Leave');
    // Output names appear once the microphone has been granted, as it was at the first join.
    await (await wren.page.waitForSelector('details.devices summary'))!.click();
    const box = (await wren.page.waitForSelector('details.devices label:nth-of-type(2) select'))!;
    await wren.page.waitForFunction(
      (select: Element) =>
        [...(select as HTMLSelectElement).options].some((option) => option.label === 'headphones'),
      { timeout: 10_000 },
      box,
    );
    const hints = await wren.page.$$eval('details.devices small', (all) =>
      all.map((e) => e.textContent),
    );
    expect(hints).toContain(DEVICE_HINT);
    if (QT_RUNTIME === 'system') {
      expect(await box.evaluate((e) => (e as HTMLSelectElement).disabled)).toBe(true);
      return;
    }
    const headphones = await box.evaluate(
      (e) =>
        [...(e as HTMLSelectElement).options].find((option) => option.label === 'headphones')!
          .value,
    );
    await box.select(headphones);
    // Her microphone stays muted from the first join.
    await join(wren, 'Wren');
    expect(await outputs()).toEqual({ speakers: false, headphones: true });
  },
);
