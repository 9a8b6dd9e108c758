// One evening on one machine, in three real Halvane windows on the lab over TLS: the host creates
// an end-to-end encrypted session, the codes travel through the system clipboard, three seats join
// with the engine's fake microphone speaking in turns, the radio shortcut is held while a stand-in
// game window has the focus, and a player leaves. Seat 0 is Ivo, seat 1 Nova, seat 2 Wren.
import { SignJWT } from 'jose';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MESSAGES } from '../ui/src/session/invitation';
import { seatGrants } from '../ui/src/session/seats';
import { readClipboard } from './support/clipboard';
import { startDesktop, type Desktop } from './support/desktop';
import { startLab, type Lab } from './support/lab';
import { clickButton, hostSession, lobbyOutcome, typeInto, waitForLobby } from './support/lobby';
import { voiceInTurns } from './support/voice';
import { startXTest, type XTest } from './support/xtest';

let lab: Lab;
let ivo: Desktop;
let nova: Desktop;
let wren: Desktop;
let game: XTest | undefined;
let voice: ReturnType<typeof voiceInTurns> | undefined;

beforeAll(async () => {
  voice = voiceInTurns();
  lab = await startLab();
  const env = {
    QTWEBENGINE_CHROMIUM_FLAGS: `${lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS} --use-fake-device-for-media-stream ${voice.flag}`,
  };
  // Each window has a profile of its own, as three people on three machines would.
  // One after another: each window opens several X connections at once as it starts.
  ivo = await startDesktop({ env });
  nova = await startDesktop({ env });
  wren = await startDesktop({ env });
  await Promise.all([ivo, nova, wren].map((w) => waitForLobby(w.page)));
});

afterAll(async () => {
  await game?.close();
  await Promise.all([ivo?.stop(), nova?.stop(), wren?.stop()]);
  await lab?.stop();
  voice?.remove();
});

const text = (page: Page, selector: string) =>
  page.$eval(selector, (element) => element.textContent ?? '');

/** The join bar's status, with its alert line when it shows one. */
const joinStatus = (page: Page) =>
  page.$eval('.join', (bar) =>
    [bar.querySelector(':scope > span'), bar.querySelector('[role="alert"]')]
      .map((e) => e?.textContent)
      .filter(Boolean)
      .join(' · '),
  );

/** Waits until the selector's text satisfies the pattern, and answers it. */
async function waitForText(page: Page, selector: string, pattern: RegExp): Promise<string> {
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

const PANEL_STATUS = '.panel .status [aria-live="polite"]';

/**
 * Records every change of the Console panel's status line from now on, sampled far more often than
 * the status can change, so that no turn heard can slip between two looks.
 */
async function recordStatus(page: Page) {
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

const statusLog = (page: Page) =>
  page.evaluate(() => (window as unknown as { statusLog: string[] }).statusLog.slice());

/** Waits until the panel has gone quiet and then heard `speaking` again: a turn heard afresh. */
async function hearsAfresh(page: Page, speaking: string) {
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
async function expectMembers(page: Page, channel: string, names: string[]) {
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

async function joinAs(page: Page, name: string) {
  await (await page.waitForSelector('input[aria-label="Display name"]'))!.click();
  await page.keyboard.sendCharacter(name);
  await clickButton(page, 'Join with mic');
  await waitForText(page, '.join > span', /· (Live|Offline)$/);
}

describe('an evening on one machine', () => {
  it('the host creates the encrypted session on the lab over TLS', async () => {
    await hostSession(ivo.page, { server: lab.tlsServer, key: lab.key, secret: lab.secret });
    expect(await lobbyOutcome(ivo.page)).toEqual({
      bar: expect.stringContaining(`Squad A · Radio · ${new URL(lab.tlsServer).host}`),
    });
    expect(await text(ivo.page, '.invite-bar .encrypted')).toBe('End-to-end encrypted');
  });

  it('each code goes through the system clipboard into its player’s window', async () => {
    await clickButton(ivo.page, 'Invite teammates');
    for (const [player, label] of [
      [nova, 'Squad B · Radio'],
      [wren, 'Squad A · Player 2'],
    ] as const) {
      await clickButton(ivo.page, label);
      await ivo.page.waitForFunction(
        (l: string) =>
          [...document.querySelectorAll('.passes button')].some(
            (b) => b.textContent === l && b.querySelector('.lucide-check'),
          ),
        { timeout: 10_000 },
        label,
      );
      const code = await readClipboard();
      expect(code?.startsWith(`HL2~${lab.tlsServer}~`)).toBe(true);
      // Pasted as a person pastes: Control+V into the invitation field.
      await clickButton(player.page, 'Join session');
      await (await player.page.waitForSelector('textarea[name="invite"]'))!.click();
      await player.page.keyboard.down('Control');
      await player.page.keyboard.press('KeyV');
      await player.page.keyboard.up('Control');
      expect(await player.page.$eval('textarea[name="invite"]', (e) => e.value)).toBe(code);
      await clickButton(player.page, 'Review invitation');
      expect(await lobbyOutcome(player.page)).toEqual({
        bar: expect.stringContaining(`${label} · ${new URL(lab.tlsServer).host}`),
      });
      expect(await text(player.page, '.invite-bar .encrypted')).toBe('End-to-end encrypted');
    }
  });

  it('Ivo, Nova and Wren join with their microphones and go Live', async () => {
    await joinAs(ivo.page, 'Ivo');
    // Both radio operators sit on one X display: the second picks talk keys of its own.
    const [radioKey, allKey] = await nova.page.$$('.join > label select');
    await radioKey!.select('F9');
    await allKey!.select('F10');
    await joinAs(nova.page, 'Nova');
    await joinAs(wren.page, 'Wren');
    const said = [ivo, nova, wren].map((w) => w.stderr()).join('\n');
    expect(await Promise.all([ivo, nova, wren].map((w) => joinStatus(w.page))), said).toEqual([
      'Desktop · Live',
      'Desktop · Live',
      'Desktop · Live',
    ]);
    await expectMembers(ivo.page, 'Squad A', ['Ivo (you)', 'Wren']);
  });

  it('Ivo holds the radio shortcut over a game: Nova hears him, Wren does not', async () => {
    // Wren's own microphone would show her as transmitting; her panel is to show only what she hears.
    await clickButton(wren.page, 'Mute mic');
    expect(await text(wren.page, '.panel h1')).toBe('Squad A');
    expect(await text(nova.page, '.panel h1')).toBe('Shared Radio');
    game = await startXTest();
    await game.send('focus');

    let heardByWren: string[];
    for (const key of ['Control_L', 'Shift_L', 'r']) await game.send(`key-down ${key}`);
    try {
      await waitForText(ivo.page, '.route', /^TX · Shared Radio$/);
      // A turn sent on Squad A just before the switch may still be on its way to Wren: her record
      // starts once Nova has heard the radio, and spans one whole further turn on the radio.
      await recordStatus(nova.page);
      await hearsAfresh(nova.page, 'Ivo speaking');
      await Promise.all([recordStatus(nova.page), recordStatus(wren.page)]);
      await hearsAfresh(nova.page, 'Ivo speaking');
      heardByWren = await statusLog(wren.page);
    } finally {
      // Keys left down on the X server would hold the talk keys of every later window and suite.
      for (const key of ['r', 'Shift_L', 'Control_L']) await game.send(`key-up ${key}`);
    }
    const sinceQuiet = heardByWren.slice(heardByWren.indexOf('No one speaking'));
    expect(sinceQuiet, JSON.stringify(heardByWren)).toEqual(['No one speaking']);
  });

  it('released, Ivo speaks on Squad A by voice again and Wren hears him', async () => {
    await waitForText(ivo.page, '.route', /Squad A$/);
    await recordStatus(wren.page);
    await hearsAfresh(wren.page, 'Ivo speaking');
    // Every voice so far was decrypted: no window says otherwise.
    expect(await Promise.all([ivo, nova, wren].map((w) => joinStatus(w.page)))).toEqual([
      'Desktop · Live',
      'Desktop · Live',
      'Desktop · Live',
    ]);
  });

  it('Wren leaves and is gone from the others’ member lists', async () => {
    await expectMembers(nova.page, 'All Players', ['Nova (you)', 'Ivo', 'Wren']);
    await clickButton(wren.page, 'Leave');
    await waitForText(wren.page, '.join > span', /· Offline$/);
    await expectMembers(ivo.page, 'Squad A', ['Ivo (you)']);
    await expectMembers(ivo.page, 'All Players', ['Ivo (you)', 'Nova']);
    await expectMembers(nova.page, 'All Players', ['Nova (you)', 'Ivo']);
  });

  it('a code of a session whose passes have expired is refused with its message', async () => {
    const session = 'f'.repeat(32);
    const expiredAt = Math.floor(Date.now() / 1000) - 60;
    const passes = await Promise.all(
      seatGrants(2).map((grant) =>
        grant
          ? new SignJWT({
              sub: 'seat2',
              video: {
                canPublish: grant.publish,
                canPublishData: false,
                canSubscribe: true,
                canUpdateOwnMetadata: true,
                room: `${session}-${grant.room}`,
                roomJoin: true,
              },
            })
              .setProtectedHeader({ typ: 'JWT', alg: 'HS256' })
              .setIssuer(lab.key)
              .setNotBefore(expiredAt - 7210)
              .setExpirationTime(expiredAt)
              .sign(new TextEncoder().encode(lab.secret))
          : '',
      ),
    );
    await clickButton(wren.page, 'Change session');
    await waitForLobby(wren.page);
    await clickButton(wren.page, 'Join session');
    await typeInto(wren.page, 'invite', ['HL1', lab.tlsServer, ...passes].join('~'));
    await clickButton(wren.page, 'Review invitation');
    expect(await lobbyOutcome(wren.page)).toEqual({ alert: MESSAGES.expired });
  });
});
