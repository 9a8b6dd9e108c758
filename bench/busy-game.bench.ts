// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts busy-game
//
// Three Halvane windows (Ivo seat 0, Nova seat 1, Wren seat 2) in one unencrypted session on the
// lab, beside a stand-in game (stress-ng at normal priority): the windows on the game's cores, the
// lab and this benchmark on the others. Two games: one holding two cores, one holding all but
// one. For each, printed:
// - key to air: from the XTest press of Ivo's radio shortcut, with the game's window focused, to
//   his footer reading "TX · Shared Radio" (the gate's own report, drawn), p50 / p95 of 20 presses;
// - mouth to ear: from Ivo's footer showing his voice on Squad A (the gate opened by his voice) to
//   Wren's panel naming him, p50 / p95 of every turn over 30 s;
// - concealed samples per minute at Wren (the engine's jitter buffer filling gaps) and her mean
//   jitter buffer, over that time, read from her window's peer connections;
// - resume after the radio: from the release of the shortcut to Wren hearing Ivo on Squad A again,
//   p50 / worst over the 20 presses (his voice comes in turns of 0.4 s every second, so up to about
//   0.6 s of it is his silence);
// - a soak of SOAK_MINUTES (default 3) with a radio press every 10 s: sessions ended, and per minute
//   the footprint (Pss of the three windows' process trees) and their CPU share in % of one core.
//   A window whose session ended has the end of its standard error printed.
// Needs build/host/app/halvane, xtest-tool, stress-ng and four cores or more.
import { resolve } from 'node:path';
import type { Page } from 'puppeteer-core';
import { it } from 'vitest';
import { busyGameUnavailable, startBusyGame } from '../e2e/support/busy-game';
import { startDesktop, type Desktop } from '../e2e/support/desktop';
import { joinStatus, PANEL_STATUS, waitForText } from '../e2e/support/evening';
import { startLab, type Lab } from '../e2e/support/lab';
import { clickButton, pasteInvitation, waitForLobby } from '../e2e/support/lobby';
import { bundle } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import { newSessionId, seatAccess, sleep, voiceInTurns } from '../e2e/support/voice';
import { startXTest, type XTest } from '../e2e/support/xtest';
import { percentile } from './clicks';
import { cpuShare, footprint } from './processes';
import type { Receiving } from './window-receiving';

const PRESSES = 20;
const SOAK_MINUTES = Number(process.env.SOAK_MINUTES ?? 3);
const RADIO_KEYS = ['Control_L', 'Shift_L', 'r'];

declare global {
  interface Window {
    /** Set by the benchmark: each change of the footer's route and the panel's status, stamped. */
    marks: { at: number; route: string; panel: string }[];
  }
}

function mark(page: Page, panel: string): Promise<void> {
  return page.evaluate((sel: string) => {
    window.marks = [];
    const read = () => ({
      route: document.querySelector('.route')?.textContent ?? '',
      panel: document.querySelector(sel)?.textContent ?? '',
    });
    let last = read();
    new MutationObserver(() => {
      const now = read();
      if (now.route !== last.route || now.panel !== last.panel) {
        window.marks.push({ at: Date.now(), ...now });
        last = now;
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  }, panel);
}

const marks = (page: Page) => page.evaluate(() => window.marks.slice());

/** The first time after `from` at which `pick` holds of a mark, or NaN. */
async function firstMark(page: Page, from: number, pick: (m: Window['marks'][0]) => boolean) {
  const found = (await marks(page)).find((m) => m.at >= from && pick(m));
  return found ? found.at : NaN;
}

const receiving = (page: Page): Promise<Receiving> => page.evaluate(() => window.receiving());

const ms = (values: number[], p: number) => `${percentile(values, p).toFixed(0)} ms`;

async function evening(lab: Lab, cores: string, flag: string, script: string) {
  const env = {
    QTWEBENGINE_CHROMIUM_FLAGS: `${lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS} --use-fake-device-for-media-stream ${flag}`,
  };
  const windows: Desktop[] = [];
  for (let k = 0; k < 3; k++) windows.push(await startDesktop({ env, cores }));
  const session = newSessionId();
  for (const [k, w] of windows.entries()) {
    await waitForLobby(w.page);
    // Through DevTools: the document's policy runs no inline script it does not carry.
    await w.page.evaluate(script);
    const access = await seatAccess(lab, session, k);
    await pasteInvitation(w.page, ['HL1', lab.tlsServer, ...access.tokens].join('~'));
    await (await w.page.waitForSelector('input[aria-label="Display name"]'))!.click();
    await w.page.keyboard.sendCharacter(['Ivo', 'Nova', 'Wren'][k]!);
  }
  const [ivo, nova, wren] = windows as [Desktop, Desktop, Desktop];
  const [radioKey, allKey] = await nova.page.$$('.join > label select');
  await radioKey!.select('F9');
  await allKey!.select('F10');
  await clickButton(wren.page, 'Mute mic');
  for (const w of windows) {
    await clickButton(w.page, 'Join with mic');
    await waitForText(w.page, '.join > span', /· (Live|Offline)$/);
  }
  return { windows, ivo, nova, wren };
}

async function press(game: XTest) {
  await game.send('focus');
  let at = 0;
  for (const key of RADIO_KEYS) at = await game.send(`key-down ${key}`);
  return at;
}

async function release(game: XTest) {
  let at = 0;
  for (const key of [...RADIO_KEYS].reverse()) at = await game.send(`key-up ${key}`);
  return at;
}

/** Prints its figures when done, or as far as it came. */
async function measure(held: number, flag: string, script: string, game: XTest): Promise<void> {
  const busy = await startBusyGame(held);
  // Started after the game, so that it runs on the cores left over.
  const lab = await startLab();
  const { windows, ivo, wren } = await evening(lab, busy.cores, flag, script);
  const lines = [
    `Beside a game holding cores ${busy.cores} (windows there, the rest on ${busy.others}):`,
  ];
  const endedWindows = new Set<Desktop>();
  try {
    const statuses = await Promise.all(windows.map((w) => joinStatus(w.page)));
    lines.push(`  joined: ${statuses.join(', ')}`);
    await Promise.all(windows.map((w) => mark(w.page, PANEL_STATUS)));

    // Mouth to ear and concealment, on Squad A by voice.
    const before = await receiving(wren.page);
    const started = Date.now();
    await sleep(30_000);
    const after = await receiving(wren.page);
    const concealedPerMinute =
      (after.concealed - before.concealed) / ((Date.now() - started) / 60_000);
    const spoke = (await marks(ivo.page)).filter(
      (m, i, all) => m.route === 'TX · Squad A' && all[i - 1]?.route !== 'TX · Squad A',
    );
    const heard = (await marks(wren.page)).filter((m) => m.panel === 'Ivo speaking');
    const mouth = spoke
      .map((s) => heard.find((h) => h.at >= s.at && h.at < s.at + 1000)?.at ?? NaN)
      .map((h, i) => h - spoke[i]!.at)
      .filter(Number.isFinite);
    lines.push(
      `  mouth to ear (Ivo's gate open on Squad A to Wren's "Ivo speaking"): p50 ${ms(mouth, 50)}, p95 ${ms(mouth, 95)}, ${mouth.length} of ${spoke.length} turns heard`,
      `  concealed samples at Wren: ${concealedPerMinute.toFixed(0)} a minute (${(concealedPerMinute / 48000).toFixed(2)} s of 60), of ${after.received - before.received} received; jitter buffer ${after.bufferMs.toFixed(0)} ms`,
    );

    // Key to air and resume after the radio.
    const air: number[] = [];
    const resume: number[] = [];
    for (let k = 0; k < PRESSES; k++) {
      const down = await press(game);
      await waitForText(ivo.page, '.route', /^TX · Shared Radio$/).catch(() => '');
      await sleep(1500);
      air.push((await firstMark(ivo.page, down, (m) => m.route === 'TX · Shared Radio')) - down);
      const up = await release(game);
      await sleep(2000);
      resume.push((await firstMark(wren.page, up, (m) => m.panel === 'Ivo speaking')) - up);
    }
    const lost = air.filter((a) => !Number.isFinite(a)).length;
    lines.push(
      `  key to air: p50 ${ms(air.filter(Number.isFinite), 50)}, p95 ${ms(air.filter(Number.isFinite), 95)}, ${PRESSES - lost} of ${PRESSES} presses reached the air`,
      `  resume after the radio: p50 ${ms(resume.filter(Number.isFinite), 50)}, worst ${ms(resume.filter(Number.isFinite), 100)}, ${resume.filter(Number.isFinite).length} of ${PRESSES} heard within 2 s`,
    );

    // The soak.
    for (let minute = 1; minute <= SOAK_MINUTES; minute++) {
      const pressing = (async () => {
        for (let k = 0; k < 6; k++) {
          await press(game);
          await sleep(1500);
          await release(game);
          await sleep(8500);
        }
      })();
      const cpu = await Promise.all(windows.map((w) => cpuShare(w.pid, 60_000)));
      await pressing;
      const mb = windows.reduce((sum, w) => sum + footprint(w.pid).mb, 0);
      const ended = (await Promise.all(windows.map((w) => joinStatus(w.page))))
        .map((status, k) => ({ status, window: windows[k]! }))
        .filter(({ status }) => !status.endsWith('Live'));
      for (const { window } of ended) endedWindows.add(window);
      lines.push(
        `  soak minute ${minute}: ${ended.length} sessions ended${ended.length ? ` (${ended.map((e) => e.status).join('; ')})` : ''}, footprint ${mb.toFixed(0)} MB, CPU ${cpu.map((c) => c.toFixed(0)).join(' + ')} % of a core`,
      );
    }
  } finally {
    for (const w of endedWindows) {
      const status = await joinStatus(w.page).catch((e: Error) => e.message);
      lines.push(`  standard error of the window that read "${status}":`);
      lines.push(
        ...w
          .stderr()
          .trimEnd()
          .split('\n')
          .slice(-40)
          .map((l) => `    ${l}`),
      );
    }
    console.log(lines.join('\n'));
    await release(game);
    await Promise.all(windows.map((w) => w.stop()));
    await lab.stop();
    await busy.stop();
  }
}

it(
  'beside a busy game: key to air, mouth to ear, concealment, resume, soak',
  async (ctx) => {
    const unavailable = busyGameUnavailable();
    if (unavailable) return ctx.skip(unavailable);
    const voice = voiceInTurns();
    const script = await bundle(resolve(ROOT, 'bench/window-receiving.ts'));
    const game = await startXTest();
    try {
      for (const held of [2, -1]) await measure(held, voice.flag, script, game);
    } finally {
      await game.close();
      voice.remove();
    }
  },
  (20 + 2 * SOAK_MINUTES) * 60_000,
);
