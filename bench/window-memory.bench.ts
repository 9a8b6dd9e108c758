// What three live desktop windows hold over an evening's minutes, as a player's machine holds it:
// no DevTools client attached while it is read. Ivo speaks on Squad A by voice in turns (0.4 s in
// every second), Nova sits in her three rooms, Wren listens muted; every turn starts and ends the
// waveform's animations in each window that shows it. An unencrypted session, then an encrypted
// one, in fresh windows each, beside a blank window of the same engine, whose renderer is the
// floor. Prints each renderer's anonymous memory (Pss) after half a minute live and at the end,
// and its growth a minute, for `MEMORY_MINUTES` (default 5) per session, and how long one sweep of
// the page's heap holds its thread.
import { randomBytes } from 'node:crypto';
import { it } from 'vitest';
import { invitationCode } from '../ui/src/session/invitation';
import { startDesktop, type Desktop } from '../e2e/support/desktop';
import { joinStatus, waitForText } from '../e2e/support/evening';
import { startLab, type Lab } from '../e2e/support/lab';
import { clickButton, pasteInvitation, waitForLobby } from '../e2e/support/lobby';
import { anonymousMb, rendererOf } from '../e2e/support/process-tree';
import { BLANK_PAGE_EXECUTABLE, startTestHost } from '../e2e/support/test-host';
import { newSessionId, seatAccess, sleep, voiceInTurns } from '../e2e/support/voice';

const MINUTES = Number(process.env.MEMORY_MINUTES ?? 5);
const NAMES = ['Ivo', 'Nova', 'Wren'];

async function liveWindows(lab: Lab, flag: string, encrypted: boolean): Promise<Desktop[]> {
  const env = {
    QTWEBENGINE_CHROMIUM_FLAGS: `${lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS} --use-fake-device-for-media-stream ${flag}`,
  };
  const windows: Desktop[] = [];
  for (let k = 0; k < 3; k++) windows.push(await startDesktop({ env }));
  const id = newSessionId();
  const key = encrypted ? new Uint8Array(randomBytes(32)) : null;
  const origin = new URL(lab.tlsServer).origin;
  for (const [k, w] of windows.entries()) {
    await waitForLobby(w.page);
    const tokens = (await seatAccess(lab, id, k)).tokens.join('~');
    await pasteInvitation(w.page, invitationCode(origin, tokens, key));
    await (await w.page.waitForSelector('input[aria-label="Display name"]'))!.click();
    await w.page.keyboard.sendCharacter(NAMES[k]!);
  }
  // Both radio operators sit on one X display: the second picks talk keys of its own.
  const [radioKey, allKey] = await windows[1]!.page.$$('.join > label select');
  await radioKey!.select('F9');
  await allKey!.select('F10');
  await clickButton(windows[2]!.page, 'Mute mic');
  for (const w of windows) {
    await clickButton(w.page, 'Join with mic');
    await waitForText(w.page, '.join > span', /· (Live|Offline)$/);
  }
  return windows;
}

async function session(lab: Lab, flag: string, encrypted: boolean): Promise<string[]> {
  const blank = startTestHost({}, BLANK_PAGE_EXECUTABLE);
  const windows = await liveWindows(lab, flag, encrypted).catch(async (error) => {
    await blank.stop();
    throw error;
  });
  try {
    const joined = await Promise.all(windows.map((w) => joinStatus(w.page)));
    const renderers = [...windows.map((w) => rendererOf(w.pid)), rendererOf(blank.pid)];
    // What one sweep holds each page's thread for, live.
    const pauses = await Promise.all(
      windows.map((w) =>
        w.page.evaluate(() => {
          const start = performance.now();
          (globalThis as unknown as { gc: () => void }).gc();
          return performance.now() - start;
        }),
      ),
    );
    for (const w of windows) await w.page.browser().disconnect();
    await sleep(30_000);
    const first = renderers.map(anonymousMb);
    await sleep(MINUTES * 60_000);
    const last = renderers.map(anonymousMb);
    return [
      `${encrypted ? 'encrypted' : 'unencrypted'} (${joined.join(', ')}), ${MINUTES} minutes; a sweep holds the page ${pauses.map((ms) => ms.toFixed(1)).join(' / ')} ms:`,
      ...[...NAMES, 'blank window'].map(
        (name, k) =>
          `  ${name}: ${first[k]!.toFixed(1)} -> ${last[k]!.toFixed(1)} MB, ${((last[k]! - first[k]!) / MINUTES).toFixed(1)} MB a minute`,
      ),
    ];
  } finally {
    await Promise.all([...windows.map((w) => w.stop()), blank.stop()]);
  }
}

it(
  'three live windows over minutes, unencrypted and encrypted, beside a blank window',
  async () => {
    const voice = voiceInTurns();
    const lab = await startLab();
    const lines: string[] = [];
    try {
      for (const encrypted of [false, true])
        lines.push(...(await session(lab, voice.flag, encrypted)));
    } finally {
      console.log(lines.join('\n'));
      await lab.stop();
      voice.remove();
    }
  },
  (4 + 2 * (MINUTES + 2)) * 60_000,
);
