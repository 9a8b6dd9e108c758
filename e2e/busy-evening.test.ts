// The evening beside a game that takes the processor: three real Halvane windows on two cores
// that a stand-in game keeps busy, the lab and this test on the others. Ten runs, each from the
// join to the leave: all three go Live, Ivo's radio is heard by Nova and not by Wren, Ivo is heard
// again on Squad A once he lets go, and no session ends on the way. Seat 0 is Ivo, 1 Nova, 2 Wren.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { busyGameUnavailable, startBusyGame, type BusyGame } from './support/busy-game';
import { startDesktop, type Desktop } from './support/desktop';
import {
  copyCode,
  hearsAfresh,
  joinStatus,
  radioTurn,
  recordStatus,
  sinceQuiet,
  statusLog,
  waitForText,
} from './support/evening';
import { startLab, type Lab } from './support/lab';
import { clickButton, hostSession, pasteInvitation, waitForLobby } from './support/lobby';
import { voiceInTurns } from './support/voice';
import { startXTest, type XTest } from './support/xtest';

const RUNS = 10;
const unavailable = busyGameUnavailable();

let busy: BusyGame | undefined;
let lab: Lab;
let windows: { ivo: Desktop; nova: Desktop; wren: Desktop } | undefined;
let game: XTest | undefined;
let voice: ReturnType<typeof voiceInTurns> | undefined;

beforeAll(async () => {
  if (unavailable) {
    console.log(`skipped: ${unavailable}`);
    return;
  }
  busy = await startBusyGame(2);
  voice = voiceInTurns();
  lab = await startLab();
  const env = {
    QTWEBENGINE_CHROMIUM_FLAGS: `${lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS} --use-fake-device-for-media-stream ${voice.flag}`,
  };
  const open = () => startDesktop({ env, cores: busy!.cores });
  // One after another: each window opens several X connections at once as it starts.
  windows = { ivo: await open(), nova: await open(), wren: await open() };
  const { ivo, nova, wren } = windows;
  await Promise.all([ivo, nova, wren].map((w) => waitForLobby(w.page)));
  await hostSession(ivo.page, { server: lab.tlsServer, key: lab.key, secret: lab.secret });
  await clickButton(ivo.page, 'Invite teammates');
  for (const [player, label] of [
    [nova, 'Squad B · Radio'],
    [wren, 'Squad A · Player 2'],
  ] as const) {
    await pasteInvitation(player.page, (await copyCode(ivo.page, label))!);
  }
  // Folded again, so that the list of codes covers nothing.
  await clickButton(ivo.page, 'Invite teammates');
  for (const [w, name] of [
    [ivo, 'Ivo'],
    [nova, 'Nova'],
    [wren, 'Wren'],
  ] as const) {
    await (await w.page.waitForSelector('input[aria-label="Display name"]'))!.click();
    await w.page.keyboard.sendCharacter(name);
  }
  // Both radio operators sit on one X display: the second picks talk keys of its own.
  const [radioKey, allKey] = await nova.page.$$('.join > label select');
  await radioKey!.select('F9');
  await allKey!.select('F10');
  // Wren's own microphone would show her as transmitting; her panel is to show only what she hears.
  await clickButton(wren.page, 'Mute mic');
  game = await startXTest();
}, 300_000);

afterAll(async () => {
  await game?.close();
  if (windows) await Promise.all(Object.values(windows).map((w) => w.stop()));
  await lab?.stop();
  await busy?.stop();
  voice?.remove();
});

describe('the evening beside a busy game', () => {
  it.for(Array.from({ length: RUNS }, (_, k) => k + 1))(
    'run %i: all join, Nova hears the radio and Wren does not, Wren hears Ivo again, none ends',
    { timeout: 180_000 },
    async (_, ctx) => {
      if (unavailable) {
        ctx.skip(unavailable);
        return;
      }
      const { ivo, nova, wren } = windows!;
      const all = [ivo, nova, wren];
      const statuses = () => Promise.all(all.map((w) => joinStatus(w.page)));
      for (const w of all) {
        await clickButton(w.page, 'Join with mic');
        await waitForText(w.page, '.join > span', /· (Live|Offline)$/);
      }
      const LIVE = ['Desktop · Live', 'Desktop · Live', 'Desktop · Live'];
      // What every window shows, for the message of a step that fails.
      const said = async () =>
        JSON.stringify({
          status: await statuses(),
          panel: await Promise.all(all.map((w) => statusLog(w.page).catch(() => []))),
        });
      try {
        expect(await statuses(), all.map((w) => w.stderr()).join('\n')).toEqual(LIVE);
        const heardByWren = await radioTurn(game!, ivo.page, nova.page, wren.page);
        expect(sinceQuiet(heardByWren), JSON.stringify(heardByWren)).toEqual(['No one speaking']);
        await waitForText(ivo.page, '.route', /Squad A$/);
        await recordStatus(wren.page);
        await hearsAfresh(wren.page, 'Ivo speaking');
        // No session ended on the way: each would show Offline with its message.
        expect(await statuses()).toEqual(LIVE);
      } catch (error) {
        throw new Error(`${(error as Error).message}; the windows show ${await said()}`);
      } finally {
        for (const w of all) {
          if (!(await joinStatus(w.page)).startsWith('Desktop · Offline'))
            await clickButton(w.page, 'Leave');
        }
        for (const w of all) await waitForText(w.page, '.join > span', /· Offline$/);
      }
    },
  );
});
