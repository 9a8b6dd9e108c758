// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts session
//
// The desktop window's cost in CPU and in waiting, each beside a floor measured in the same run:
// - CPU share: the CPU time of the whole process tree (host and engine processes) over 20 s, in
//   percent of one core, for a window of the same engine showing a page of one character
//   (halvane-blank-page), the product host in the lobby, and the test host as seat 0 in a live
//   three-room lab session in which all eight seats talk in turn, one second each; the other
//   seven are voice sessions in
//   pages of one headless Chromium with a tone for a microphone; beside it, over the same 20 s, the
//   blank page's engine with plain livekit-client publishing its microphone in the same three rooms
//   and playing what it receives. Goal: session at most 1.5 times the blank page's engine.
// - join to Live: from the click on "Join with mic" to the join bar's "Live" for seat 0, which
//   joins and publishes in three rooms, against plain livekit-client in a page of the same engine
//   opening the microphone and joining and publishing in the same three rooms one after another.
//   The first join of each engine and the median of five; the first click comes a second after
//   the join bar shows, as a person's would, and a third browser joins the lab server once
//   before, so that the server's own first join is in neither. Goal: ratio at most 1.2.
// Needs build/host/app/halvane, halvane-test-host, halvane-blank-page, the lab's servers and
// pulseaudio (e2e/support/pulse.ts); the lab is started here, so the run waits while another lab
// runs on the machine.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { AccessToken } from 'livekit-server-sdk';
import type { Page } from 'puppeteer-core';
import { it } from 'vitest';
import { launchChromium } from '../e2e/support/chromium';
import { startDesktop, type Desktop } from '../e2e/support/desktop';
import { LAB_ORIGIN, LAB_SERVER_URL, startLab, type Lab } from '../e2e/support/lab';
import { bundle, servePage } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import { FAKE_MEDIA_FLAGS, TEST_HOST_EXECUTABLE } from '../e2e/support/test-host';
import {
  configure,
  DEFAULT_SETTINGS,
  driverPage,
  driverScript,
  start,
  writeToneFile,
} from '../e2e/support/voice';
import { plainTokens, startBlankPage } from './plain-voice';
import { cpuShare } from './processes';
import { startPulse } from '../e2e/support/pulse';

/** The windows play into this PulseAudio null sink, as on a desktop. */
const SINK = 'desktop';
const CPU_MS = 20_000;
const SETTLE_MS = 3000;
const JOINS = 5;
/** From the join bar's showing to the first click. */
const REACH_MS = 1000;
const TURN_MS = 1000;
const SEATS = 8;
const ENGINE_ENV = { QTWEBENGINE_CHROMIUM_FLAGS: FAKE_MEDIA_FLAGS };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

async function idleShare(pid: number): Promise<number> {
  await sleep(SETTLE_MS);
  return cpuShare(pid, CPU_MS);
}

/** From the click on "Join with mic" to "Live" in the join bar, in ms; leaves again afterwards. */
async function joinToLive(desktop: Desktop): Promise<number> {
  const ms = await desktop.page.evaluate(
    () =>
      new Promise<number>((resolve, reject) => {
        const status = document.querySelector('.join span')!;
        const button = document.querySelector<HTMLElement>('.join button')!;
        if (button.textContent?.trim() !== 'Join with mic') reject(new Error(button.textContent!));
        const observer = new MutationObserver(() => {
          const text = status.textContent ?? '';
          if (text.includes('Live')) {
            observer.disconnect();
            resolve(performance.now() - clicked);
          } else if (text.includes('Offline')) {
            observer.disconnect();
            reject(new Error(document.querySelector('.join')?.textContent ?? 'Offline'));
          }
        });
        observer.observe(status, { characterData: true, childList: true, subtree: true });
        const clicked = performance.now();
        button.click();
      }),
  );
  await leave(desktop);
  return ms;
}

async function leave(desktop: Desktop) {
  await desktop.page.evaluate(() => document.querySelector<HTMLElement>('.join button')!.click());
  await desktop.page.waitForFunction(
    () => document.querySelector('.join span')?.textContent?.includes('Offline'),
    { timeout: 20_000 },
  );
  // The server lets the seat's identity go before the next join.
  await sleep(500);
}

/**
 * The lab server's first join takes it about 130 ms longer than any later one; a page of a third
 * browser makes it, so that neither measured first join pays for it.
 */
async function warmServer(lab: Lab, url: string): Promise<void> {
  const token = new AccessToken(lab.key, lab.secret, { identity: 'warm-up', ttl: 600 });
  token.addGrant({ room: 'warm-up', roomJoin: true, canPublish: true, canSubscribe: true });
  const chromium = await launchChromium({ fakeMedia: true });
  try {
    const page = await chromium.newPage();
    await page.goto(url);
    await plainJoin(page, [await token.toJwt()]);
  } finally {
    await chromium.close();
  }
}

async function plainJoin(page: Page, tokens: string[]): Promise<number> {
  const ms = await page.evaluate((url, t) => window.joinBench.join(url, t), LAB_SERVER_URL, tokens);
  await page.evaluate(() => window.joinBench.leave());
  await sleep(500);
  return ms;
}

/** Seat 0 in the window mutes or unmutes its tone with the footer's button. */
async function setWindowMute(desktop: Desktop, mute: boolean) {
  await desktop.page.evaluate((mute) => {
    const button = document.querySelector<HTMLElement>(
      `button[aria-label="${mute ? 'Mute mic' : 'Unmute mic'}"]`,
    );
    button?.click();
  }, mute);
}

/** Every seat in turn talks for TURN_MS while the others are muted, until `until` settles. */
async function talkInTurn(desktop: Desktop, pages: Page[], until: Promise<unknown>) {
  let done = false;
  void until.finally(() => (done = true));
  for (let turn = 0; !done; turn = (turn + 1) % SEATS) {
    await setWindowMute(desktop, turn !== 0);
    await Promise.all(pages.map((page, k) => configure(page, { mute: turn !== k + 1 })));
    await sleep(TURN_MS);
  }
}

/**
 * CPU shares of the window as seat 0 and of the plain page, over the same CPU_MS, while all eight
 * seats talk in turn; the window is stopped afterwards.
 */
async function sessionShares(
  desktop: Desktop,
  plain: Page,
  plainPid: number,
  tokens: string[],
  tone: string,
): Promise<[number, number]> {
  const chromium = await launchChromium({
    fakeMedia: true,
    args: [`--use-file-for-fake-audio-capture=${tone}`],
  });
  try {
    await desktop.page.waitForSelector('.join button');
    await desktop.page.evaluate(() => {
      window.__halvaneTestSource = true;
      document.querySelector<HTMLElement>('.join button')!.click();
    });
    await desktop.page.waitForFunction(
      () => document.querySelector('.join span')?.textContent?.includes('Live'),
      { timeout: 60_000 },
    );
    const script = await driverScript();
    const pages = await Promise.all(
      Array.from({ length: SEATS - 1 }, async (_, k) => {
        const page = await driverPage(chromium, `${LAB_ORIGIN}/voice-test`, script);
        const joined = await start(page, k + 1, null);
        if (joined !== 'Live') throw new Error(`seat ${k + 1}: ${joined}`);
        await configure(page, { ...DEFAULT_SETTINGS, mute: true });
        return page;
      }),
    );
    await plain.evaluate((url, t) => window.joinBench.join(url, t), LAB_SERVER_URL, tokens);
    await sleep(SETTLE_MS);
    const measured = Promise.all([cpuShare(desktop.pid, CPU_MS), cpuShare(plainPid, CPU_MS)]);
    await talkInTurn(desktop, pages, measured);
    return await measured;
  } finally {
    await chromium.close();
    await desktop.stop();
  }
}

it('desktop window: CPU share and join to Live, on each Qt runtime', async () => {
  const pulse = await startPulse([SINK]);
  Object.assign(process.env, pulse.loop(SINK));
  const toneDir = mkdtempSync(join(tmpdir(), 'halvane-tone-'));
  const tone = join(toneDir, 'tone.wav');
  writeToneFile(tone);
  const served = await servePage(await bundle(resolve(ROOT, 'bench/join-page.ts')));
  const chosen = process.env.HALVANE_QT_RUNTIME;
  try {
    // The current runtime (tools/qt), then Debian's Qt, each against its own blank page.
    for (const runtime of ['', 'system']) {
      process.env.HALVANE_QT_RUNTIME = runtime;
      console.log(
        `== on ${runtime === 'system' ? "Debian's Qt (the fallback)" : 'the current Qt runtime'}`,
      );
      const blank = await startBlankPage(ENGINE_ENV);
      const blankCpu = await idleShare(blank.run.pid).finally(() => {
        blank.browser.disconnect();
        return blank.run.stop();
      });
      const lobby = await startDesktop({ env: ENGINE_ENV });
      const lobbyCpu = await lobby.page
        .waitForSelector('.lobby')
        .then(() => idleShare(lobby.pid))
        .finally(() => lobby.stop());

      const lab = await startLab();
      try {
        await warmServer(lab, served.url);
        const joins = { session: [] as number[], plain: [] as number[] };
        // The test host ends itself after 90 s, so each part has a window of its own.
        const testHost = () =>
          startDesktop({
            executable: TEST_HOST_EXECUTABLE,
            env: { ...ENGINE_ENV, HALVANE_TEST_HOST_IDLE: '1' },
          });
        const plain = await startBlankPage(ENGINE_ENV);
        let sessionCpu: number;
        let plainCpu: number;
        try {
          await plain.page.goto(served.url);
          const tokens = await plainTokens(lab);
          const joining = await testHost();
          try {
            await joining.page.waitForSelector('.join button');
            // A person takes a while to reach the button; meanwhile the window loads its voice
            // library, as the plain page has its own loaded with the page.
            await sleep(REACH_MS);
            for (let i = 0; i < JOINS; i++) {
              joins.session.push(await joinToLive(joining));
              joins.plain.push(await plainJoin(plain.page, tokens));
            }
          } finally {
            await joining.stop();
          }
          [sessionCpu, plainCpu] = await sessionShares(
            await testHost(),
            plain.page,
            plain.run.pid,
            tokens,
            tone,
          );
        } finally {
          plain.browser.disconnect();
          await plain.run.stop();
        }

        const pct = (v: number) => `${v.toFixed(1)} %`;
        const ms = (v: number) => `${v.toFixed(0)} ms`;
        const [firstSession, firstPlain] = [joins.session[0]!, joins.plain[0]!];
        console.log(
          [
            `CPU share of the host's whole process tree over ${CPU_MS / 1000} s, percent of one core:`,
            `  idle: blank page (floor) ${pct(blankCpu)}   lobby ${pct(lobbyCpu)}   (lobby - blank = ${(lobbyCpu - blankCpu).toFixed(1)} points)`,
            `  live three-room session, eight seats talking in turn ${pct(sessionCpu)}   beside plain livekit-client in the same three rooms in a blank page ${pct(plainCpu)}   (session / plain = ${(sessionCpu / plainCpu).toFixed(2)}; goal at most 1.5)`,
            `join to Live, seat 0 in three rooms, against plain livekit-client joining the same rooms in turn (goal ratio at most 1.2):`,
            `  first join: session ${ms(firstSession)}   plain ${ms(firstPlain)}   session / plain = ${(firstSession / firstPlain).toFixed(2)}`,
            `  median of ${JOINS}: session ${ms(median(joins.session))}   plain ${ms(median(joins.plain))}   session / plain = ${(median(joins.session) / median(joins.plain)).toFixed(2)}`,
          ].join('\n'),
        );
      } finally {
        await lab.stop();
      }
    }
  } finally {
    await served.close();
    rmSync(toneDir, { recursive: true, force: true });
    for (const name of Object.keys(pulse.loop(SINK))) delete process.env[name];
    if (chosen === undefined) delete process.env.HALVANE_QT_RUNTIME;
    else process.env.HALVANE_QT_RUNTIME = chosen;
    await pulse.stop();
  }
}, 600_000);
