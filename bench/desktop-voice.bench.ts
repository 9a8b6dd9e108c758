// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts desktop-voice
//
// Mouth to ear between product windows (build/host/app/halvane), each joined by its invitation
// through its lobby on the lab over TLS, its console live: encrypted against the same session
// unencrypted, on free cores and beside a stand-in game. Ivo (seat 0) speaks a click train where
// his microphone would be, on Squad A by voice; Wren (seat 2) stamps every onset she hears; Nova
// (seat 1) sits in her three rooms with the engine's fake microphone. Beside the game,
// `stress-ng --cpu 2` holds two of the run's cores at normal priority and the windows' whole process
// trees are pinned to those two; this process and the lab keep the other cores. Each session runs in three
// fresh windows, encrypted and then unencrypted, under each load.
//
// The windows run on whichever Qt the host is started on: set LD_LIBRARY_PATH and
// QTWEBENGINEPROCESS_PATH for another runtime, and QTWEBENGINE_CHROMIUM_FLAGS for its switches.
import { randomBytes } from 'node:crypto';
import { resolve } from 'node:path';
import type { Page } from 'puppeteer-core';
import { it } from 'vitest';
import { invitationCode } from '../ui/src/session/invitation';
import { busyGameUnavailable, startBusyGame } from '../e2e/support/busy-game';
import { startDesktop, type Desktop } from '../e2e/support/desktop';
import { startLab, type Lab } from '../e2e/support/lab';
import { clickButton, lobbyOutcome, pasteInvitation, waitForLobby } from '../e2e/support/lobby';
import { bundle } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import { startPulse } from '../e2e/support/pulse';
import { FAKE_MEDIA_FLAGS } from '../e2e/support/test-host';
import { newSessionId, seatAccess, sleep } from '../e2e/support/voice';
import { latencies, percentile } from './clicks';
import { pinTree } from '../e2e/support/process-tree';
import type { Receiving } from './window-receiving';

const SINK = 'desktop';
const SECONDS = 60;

async function openWindow(lab: Lab, script: string, cores: string | null): Promise<Desktop> {
  const desktop = await startDesktop({
    env: {
      QTWEBENGINE_CHROMIUM_FLAGS: [
        lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS,
        FAKE_MEDIA_FLAGS,
        process.env.QTWEBENGINE_CHROMIUM_FLAGS ?? '',
      ].join(' '),
    },
    // Before its engine starts any process, so that all of them inherit the game's cores.
    beforeAttach: async (pid) => (cores ? pinTree(pid, cores) : undefined),
  });
  await waitForLobby(desktop.page);
  // Through DevTools: the document's policy runs no inline script it does not carry.
  await desktop.page.evaluate(script);
  return desktop;
}

/** Joins by the seat's invitation through the lobby, under `name`, until the window is Live. */
async function join(page: Page, code: string, name: string): Promise<void> {
  await pasteInvitation(page, code);
  await lobbyOutcome(page);
  await (await page.waitForSelector('input[aria-label="Display name"]'))!.click();
  await page.keyboard.sendCharacter(name);
  await clickButton(page, 'Join with mic');
  const status = await page.waitForFunction(
    () =>
      /· (Live|Offline)$/.test(document.querySelector('.join > span')?.textContent ?? '') &&
      document.querySelector('.join')?.textContent,
    { timeout: 30_000, polling: 50 },
  );
  const text = String(await status.jsonValue());
  if (!text.includes('Live')) throw new Error(`${name} did not go Live: ${text}`);
}

interface Run {
  sent: number;
  ms: number[];
  receiving: Receiving;
  ended: string[];
}

async function session(
  lab: Lab,
  script: string,
  encrypted: boolean,
  cores: string | null,
): Promise<Run> {
  const windows: Desktop[] = [];
  try {
    for (let n = 0; n < 3; n++) windows.push(await openWindow(lab, script, cores));
    const id = newSessionId();
    const key = encrypted ? new Uint8Array(randomBytes(32)) : null;
    const origin = new URL(lab.tlsServer).origin;
    const code = async (seat: number) =>
      invitationCode(origin, (await seatAccess(lab, id, seat)).tokens.join('~'), key);
    const [ivo, nova, wren] = windows.map((w) => w.page) as [Page, Page, Page];
    await ivo.evaluate(() => window.clicks.speakClicks());
    await wren.evaluate(() => window.clicks.stampOnsets());
    await join(ivo, await code(0), 'Ivo');
    // Both radio operators sit on one X display: the second picks talk keys of its own.
    const [radioKey, allKey] = await (async () => {
      await pasteInvitation(nova, await code(1));
      await lobbyOutcome(nova);
      return nova.$$('.join > label select');
    })();
    await radioKey!.select('F9');
    await allKey!.select('F10');
    await (await nova.waitForSelector('input[aria-label="Display name"]'))!.click();
    await nova.keyboard.sendCharacter('Nova');
    await clickButton(nova, 'Join with mic');
    await join(wren, await code(2), 'Wren');
    await clickButton(wren, 'Mute mic');
    if (cores) for (const w of windows) pinTree(w.pid, cores);
    await sleep(3000);
    await Promise.all([ivo, wren].map((p) => p.evaluate(() => window.clicks.reset())));
    const before = await wren.evaluate(() => window.receiving());
    await sleep(SECONDS * 1000);
    const [{ sent }, { heard }] = await Promise.all(
      [ivo, wren].map((p) => p.evaluate(() => window.clicks.stamps())),
    );
    const after = await wren.evaluate(() => window.receiving());
    const ended: string[] = [];
    for (const [name, page] of [
      ['Ivo', ivo],
      ['Nova', nova],
      ['Wren', wren],
    ] as const) {
      const status = await page.$eval('.join', (e) => e.textContent ?? '');
      if (!status.includes('Live')) ended.push(`${name}: ${status}`);
    }
    return {
      sent: sent.length,
      ms: latencies(sent, heard),
      receiving: {
        concealed: after.concealed - before.concealed,
        received: after.received - before.received,
        bufferMs: after.bufferMs,
      },
      ended,
    };
  } finally {
    await Promise.all(windows.map((w) => w.stop()));
  }
}

const row = (name: string, run: Run) =>
  [
    `${name.padEnd(12)} ${run.ms.length}/${run.sent} clicks heard`,
    `p50 ${percentile(run.ms, 50).toFixed(1)} ms   p95 ${percentile(run.ms, 95).toFixed(1)} ms`,
    `listener: ${((run.receiving.concealed / 48000) * (60 / SECONDS)).toFixed(2)} s concealed per minute, jitter buffer ${run.receiving.bufferMs.toFixed(0)} ms`,
    run.ended.length ? `ENDED ${run.ended.join('; ')}` : 'no session ended',
  ].join('   ');

it('mouth to ear between desktop windows: encrypted against unencrypted, free and beside a game', async () => {
  const unavailable = busyGameUnavailable();
  if (unavailable) {
    console.log(`skipped: ${unavailable}`);
    return;
  }
  const lab = await startLab();
  const pulse = await startPulse([SINK]);
  Object.assign(process.env, pulse.loop(SINK));
  const script = await bundle(resolve(ROOT, 'bench/window-clicks.ts'));
  const lines: string[] = [];
  try {
    const engine = await (async () => {
      const w = await openWindow(lab, script, null);
      const agent = await w.page.evaluate(() => [
        navigator.userAgent.match(/Chrome\/\d+/)?.[0],
        'RTCRtpScriptTransform' in globalThis
          ? 'script transforms: workers'
          : 'no script transforms: on the page',
      ]);
      await w.stop();
      return agent.join(', ');
    })();
    lines.push(`engine ${engine}; ${SECONDS} s of clicks every 0.5 s per session, three windows`);
    const results: Record<string, Run> = {};
    for (const pinned of [false, true]) {
      const busy = pinned ? await startBusyGame(2) : null;
      const load = busy ? `beside stress-ng --cpu 2, windows on cores ${busy.cores}` : 'free cores';
      try {
        for (const encrypted of [true, false]) {
          const run = await session(lab, script, encrypted, busy?.cores ?? null);
          const name = `${pinned ? 'game' : 'free'} ${encrypted ? 'encrypted' : 'plain'}`;
          results[name] = run;
          lines.push(`${load}: ${row(encrypted ? 'encrypted' : 'unencrypted', run)}`);
        }
      } finally {
        await busy?.stop();
      }
    }
    const ratio = (a: string, b: string, p: number) =>
      (percentile(results[a]!.ms, p) / percentile(results[b]!.ms, p)).toFixed(2);
    lines.push(
      `free cores: encrypted / unencrypted p50 ${ratio('free encrypted', 'free plain', 50)}   p95 ${ratio('free encrypted', 'free plain', 95)}   (goal p95 at most 150 ms and ratio at most 1.1)`,
      `beside the game: encrypted / unencrypted p50 ${ratio('game encrypted', 'game plain', 50)}   p95 ${ratio('game encrypted', 'game plain', 95)}; encrypted beside the game / free p95 ${ratio('game encrypted', 'free encrypted', 95)} (goal at most 1.5)`,
    );
    console.log(lines.join('\n'));
  } finally {
    for (const name of Object.keys(pulse.loop(SINK))) delete process.env[name];
    await pulse.stop();
    await lab.stop();
  }
}, 900_000);
