// One evening on one machine, in three real Halvane windows on the lab over TLS: the host creates
// an end-to-end encrypted session, the codes travel through the system clipboard, three seats join
// with the engine's fake microphone speaking in turns, the radio shortcut is held while a stand-in
// game window has the focus, and a player leaves. Seat 0 is Ivo, seat 1 Nova, seat 2 Wren.
import { SignJWT } from 'jose';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MESSAGES } from '../ui/src/session/invitation';
import { seatGrants } from '../ui/src/session/seats';
import { startDesktop, type Desktop } from './support/desktop';
import {
  copyCode,
  expectMembers,
  hearsAfresh,
  joinAs,
  joinStatus,
  radioTurn,
  recordStatus,
  sinceQuiet,
  text,
  waitForText,
} from './support/evening';
import { startLab, type Lab } from './support/lab';
import { clickButton, hostSession, lobbyOutcome, typeInto, waitForLobby } from './support/lobby';
import { anonymousMb, rendererOf } from './support/process-tree';
import { sleep, voiceInTurns } from './support/voice';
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
      const code = await copyCode(ivo.page, label);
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
    const heardByWren = await radioTurn(game, ivo.page, nova.page, wren.page);
    expect(sinceQuiet(heardByWren), JSON.stringify(heardByWren)).toEqual(['No one speaking']);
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

  // Every word starts and ends the waveform's 154 animations in each window that shows it, and every
  // frame of voice passes through a room's encryption worker; the current engine keeps what either
  // leaves until it is asked to collect it.
  it('over a minute of Ivo’s turns, no window keeps what its waveform and encryption leave', async () => {
    const renderers = [ivo, nova, wren].map((w) => rendererOf(w.pid));
    // The first half minute after joining fills the voice library's buffers.
    await sleep(30_000);
    const before = renderers.map(anonymousMb);
    await sleep(60_000);
    const grown = renderers.map((pid, k) => Math.round(anonymousMb(pid) - before[k]!));
    expect(
      grown.every((mb) => mb < 40),
      `grown by ${grown.join(', ')} MB`,
    ).toBe(true);
    expect(await joinStatus(wren.page)).toBe('Desktop · Live');
  }, 120_000);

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
