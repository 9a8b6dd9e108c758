// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts desktop
//
// The desktop window as a whole, each figure beside a floor measured in the same run:
// - key to air: from the XTest press of a bound talk shortcut (halvane-test-host's wall clock just
//   before the request) to the gate's change of target in the page (performance.timeOrigin +
//   performance.now() as the gate's message reaches the page, where the session sets `sending`),
//   p50 and p95 over 50 presses, alternating the two talk keys, in a three-room lab session of
//   seat 0; beside it the share up to the page's "talk-key" handler. Goal: p95 at most 10 ms.
//   The release tail is off and 150 ms in alternate pairs of presses: key to air for each, and
//   from the release to the gate's closing, which the tail lengthens.
// - footprint: the sum of Pss (/proc/<pid>/smaps_rollup) of the host process and all its engine
//   processes, for the product host in the lobby and the test host in that three-room session,
//   beside a window of the same engine showing a page of one character (halvane-blank-page), with
//   the anonymous part beside it; and, as the floor of any three-room voice client in this
//   engine, a blank window of it with plain livekit-client in the session's rooms (measured while
//   both sit there). Goals: lobby / blank at most 1.1, session / blank at most 1.4.
// - start to lobby: from the spawn of the product host to the first paint of the lobby (its largest
//   contentful paint inside .lobby, as presented), against the spawn of the blank page to its
//   first contentful paint, as presented, the same event; the blank page's first animation frame,
//   which comes before its paint is presented, is printed beside it. Median of nine starts each,
//   alternating. Goal: ratio at most 1.3.
// The lobby's start and footprint are read as the blank page's are, with no DevTools client
// attached until the window has settled; the session is driven through one, as is its floor.
// Needs build/host/app/halvane, halvane-test-host, halvane-blank-page, the lab's servers and
// pulseaudio, which plays the windows' sound into a null sink as a desktop's sound server would;
// the lab is started here, so the run waits while another lab runs on the machine.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Page } from 'puppeteer-core';
import { it } from 'vitest';
import { freePort, startDesktop, type Desktop } from '../e2e/support/desktop';
import { LAB_SERVER_URL, startLab, type Lab } from '../e2e/support/lab';
import { bundle, servePage } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import {
  BLANK_PAGE_EXECUTABLE,
  FAKE_MEDIA_FLAGS,
  TEST_HOST_EXECUTABLE,
  startTestHost,
} from '../e2e/support/test-host';
import { plainTokens, startBlankPage } from './plain-voice';
import { footprint, type Footprint } from './processes';
import { startPulse } from '../e2e/support/pulse';

/** The windows play into this PulseAudio null sink, as on a desktop. */
const SINK = 'desktop';
const PRESSES = 50;
const STARTS = 9;
const SETTLE_MS = 3000;
const ENGINE_ENV = { QTWEBENGINE_CHROMIUM_FLAGS: FAKE_MEDIA_FLAGS };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]!;
}
const median = (values: number[]) => percentile(values, 50);

/** Three readings a second apart, after the window has settled; the median. */
async function settledFootprint(pid: number): Promise<Footprint> {
  await sleep(SETTLE_MS);
  const readings: Footprint[] = [];
  for (let i = 0; i < 3; i++) {
    readings.push(footprint(pid));
    await sleep(1000);
  }
  readings.sort((a, b) => a.mb - b.mb);
  return readings[1]!;
}

/** Stamps the blank page prints: "<what> at <ms since the epoch>". */
function stamp(run: ReturnType<typeof startTestHost>, what: string): number | undefined {
  const line = run.lines().find((l) => l.startsWith(`${what} at `));
  return line === undefined ? undefined : Number(line.slice(what.length + 4));
}

/**
 * Spawn of the blank page to its first contentful paint as presented (the event the lobby is timed
 * by) and to its first animation frame, in ms; and its footprint when asked.
 */
async function blankStart(measureFootprint: boolean, document?: string) {
  const port = await freePort();
  const spawnedAt = Date.now();
  const run = startTestHost(
    { ...ENGINE_ENV, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    BLANK_PAGE_EXECUTABLE,
    document === undefined ? [] : [document],
  );
  try {
    const deadline = Date.now() + 60_000;
    let painted: number | undefined;
    while ((painted = stamp(run, 'painted')) === undefined) {
      if (Date.now() > deadline) throw new Error(`the blank page never painted:\n${run.stderr()}`);
      await sleep(5);
    }
    return {
      ms: painted - spawnedAt,
      frameMs: stamp(run, 'frame')! - spawnedAt,
      footprint: measureFootprint ? await settledFootprint(run.pid) : undefined,
    };
  } finally {
    await run.stop();
  }
}

/**
 * Spawn of the product host to the first paint of its lobby, in ms; and its footprint when asked.
 * As with the blank page, nothing attaches to the window until it has settled: the benchmark's
 * DevTools client would otherwise load the page's main thread and the host's during the start,
 * and its agents would count in the footprint. The paint is then read from the page's buffered
 * entries.
 */
async function lobbyStart(measureFootprint: boolean) {
  const spawnedAt = Date.now();
  let settled: Footprint | undefined;
  let attachedAt = 0;
  const desktop = await startDesktop({
    env: ENGINE_ENV,
    beforeAttach: async (pid) => {
      if (measureFootprint) settled = await settledFootprint(pid);
      else await sleep(SETTLE_MS);
      attachedAt = Date.now();
    },
  });
  try {
    await desktop.page.waitForSelector('.lobby');
    const painted = await desktop.page.evaluate(
      () =>
        new Promise<number | string>((resolve) => {
          const paints: { at: number; element: Element | null }[] = [];
          new PerformanceObserver((list) => {
            for (const entry of list.getEntries() as PerformanceEntry[]) {
              const lcp = entry as PerformanceEntry & {
                renderTime: number;
                element: Element | null;
              };
              paints.push({ at: lcp.renderTime || lcp.startTime, element: lcp.element });
            }
          }).observe({ type: 'largest-contentful-paint', buffered: true });
          setTimeout(() => {
            const lobby = paints.find((p) => p.element?.closest('.lobby'));
            resolve(
              lobby
                ? performance.timeOrigin + lobby.at
                : `no contentful paint inside .lobby among ${paints.length}`,
            );
          }, 500);
        }),
    );
    if (typeof painted === 'string') throw new Error(painted);
    if (painted > attachedAt) {
      throw new Error(
        `the lobby painted only after the benchmark attached, ${attachedAt - spawnedAt} ms after the start`,
      );
    }
    return { ms: painted - spawnedAt, footprint: settled };
  } finally {
    await desktop.stop();
  }
}

/**
 * The lobby as the product window shows it, without any script: a document for the blank page,
 * whose start then times the drawing of the lobby alone, in the same engine.
 */
async function lobbyCopy(dir: string): Promise<string> {
  const desktop = await startDesktop({ env: ENGINE_ENV });
  try {
    await desktop.page.waitForSelector('.lobby');
    const html = await desktop.page.evaluate(() => {
      const copy = document.documentElement.cloneNode(true) as HTMLElement;
      // The policy too: it would refuse the blank page's own script, which stamps the paint.
      copy
        .querySelectorAll('script, meta[http-equiv="Content-Security-Policy"]')
        .forEach((element) => element.remove());
      return `<!doctype html>${copy.outerHTML}`;
    });
    const path = join(dir, 'lobby.html');
    writeFileSync(path, html);
    return path;
  } finally {
    await desktop.stop();
  }
}

type Stamp = [number, number];
interface Marks {
  gate: Stamp[];
  heard: Stamp[];
}

/** Joins seat 0 in the idle test host with the tone and notes every gate target and talk key. */
async function joinSession(desktop: Desktop): Promise<void> {
  await desktop.page.waitForSelector('.join button');
  await desktop.page.evaluate(async () => {
    const noted: Marks = { gate: [], heard: [] };
    (window as unknown as { marks: Marks }).marks = noted;
    const now = () => performance.timeOrigin + performance.now();
    const Worklet = AudioWorkletNode;
    window.AudioWorkletNode = class extends Worklet {
      constructor(context: BaseAudioContext, name: string, options?: AudioWorkletNodeOptions) {
        super(context, name, options);
        if (name !== 'halvane-gate') return;
        // Heard before the session's own handler, at the moment it sets `sending`.
        this.port.addEventListener('message', ({ data }: MessageEvent<unknown>) => {
          if (typeof data === 'number') noted.gate.push([data, now()]);
        });
      }
    };
    await window.__HALVANE_HOST__!.listen('talk-key', ({ payload }) => {
      const [n, pressed] = payload as [number, boolean];
      noted.heard.push([pressed ? n : 0, now()]);
    });
    window.__halvaneTestSource = true;
    document.querySelector<HTMLElement>('.join button')!.click();
  });
  await desktop.page.waitForFunction(
    () => document.querySelector('.join span')?.textContent?.includes('Live'),
    { timeout: 60_000 },
  );
  // The tone keeps voice activation open on the squad channel.
  await waitForGate(desktop, 0, 0);
}

function waitForGate(desktop: Desktop, target: number, after: number) {
  return desktop.page.waitForFunction(
    (target, after) =>
      (window as unknown as { marks: Marks }).marks.gate.slice(after).some(([t]) => t === target),
    { timeout: 10_000 },
    target,
    after,
  );
}

const marks = (desktop: Desktop) =>
  desktop.page.evaluate(() => (window as unknown as { marks: Marks }).marks);

const send = (desktop: Desktop, message: string) =>
  desktop.page.evaluate(
    (message) => window.__HALVANE_HOST__!.invoke('diagnostic', { message }),
    message,
  );

/** The host's wall-clock time of each press or release, in the order of the presses. */
function keyTimes(stderr: string, edge: 'down' | 'up'): number[] {
  return [...stderr.matchAll(new RegExp(`^key[12]${edge} at ([\\d.]+)$`, 'gm'))].map((m) =>
    Number(m[1]),
  );
}

/** The release tails measured side by side, a pair of presses (one on each key) at a time. */
const TAILS = ['0', '150'] as const;
type Tails = Record<(typeof TAILS)[number], number[]>;

const chooseTail = (desktop: Desktop, ms: string) =>
  desktop.page.evaluate((ms) => {
    const label = [...document.querySelectorAll('.join label')].find((l) =>
      l.textContent?.startsWith('Release tail'),
    );
    const select = label!.querySelector('select')!;
    select.value = ms;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, ms);

async function keyToAir(desktop: Desktop) {
  const toAir: Tails = { 0: [], 150: [] };
  const toClose: Tails = { 0: [], 150: [] };
  const toPage: number[] = [];
  for (let i = 0; i < PRESSES; i++) {
    const n = 1 + (i % 2);
    const tail = TAILS[Math.floor(i / 2) % 2];
    await chooseTail(desktop, tail);
    const before = (await marks(desktop)).gate.length;
    await send(desktop, `key${n}down`);
    await waitForGate(desktop, n, before);
    const { gate, heard } = await marks(desktop);
    const pressedAt = keyTimes(desktop.stderr(), 'down')[i]!;
    toAir[tail].push(gate.slice(before).find(([t]) => t === n)![1] - pressedAt);
    toPage.push(heard.filter(([t]) => t === n).at(-1)![1] - pressedAt);
    const released = gate.length;
    await send(desktop, `key${n}up`);
    await waitForGate(desktop, 0, released);
    const releasedAt = keyTimes(desktop.stderr(), 'up')[i]!;
    const closed = (await marks(desktop)).gate.slice(released).find(([t]) => t !== n)!;
    toClose[tail].push(closed[1] - releasedAt);
    await sleep(50);
  }
  return { toAir, toClose, toPage };
}

/** The page's JavaScript heap as the engine counts it, in MB: used of total. */
async function jsHeap(page: Page): Promise<string> {
  const { JSHeapUsedSize = 0, JSHeapTotalSize = 0 } = await page.metrics();
  return `${(JSHeapUsedSize / 2 ** 20).toFixed(1)} of ${(JSHeapTotalSize / 2 ** 20).toFixed(1)} MB`;
}

/** A voice window's footprint and its page's JS heap, as it runs and after a full collection. */
interface VoiceReading {
  footprint: Footprint;
  heap: string;
  collected: Footprint;
}

/**
 * The session window's reading while plain livekit-client in a blank window of the same engine
 * sits in the session's three rooms, publishing its microphone and playing what it receives, and
 * that window's: the floor of a three-room voice client in this engine. Engines differ in when
 * they collect what the join left behind, so each is read once more after a collection.
 */
async function besidePlainClient(
  lab: Lab,
  session: Desktop,
): Promise<{ session: VoiceReading; plain: VoiceReading }> {
  const served = await servePage(await bundle(resolve(ROOT, 'bench/join-page.ts')));
  const plain = await startBlankPage(ENGINE_ENV);
  try {
    await plain.page.goto(served.url);
    const tokens = await plainTokens(lab);
    await plain.page.evaluate((url, t) => window.joinBench.join(url, t), LAB_SERVER_URL, tokens);
    const windows = [
      { pid: session.pid, page: session.page },
      { pid: plain.run.pid, page: plain.page },
    ];
    const running: Omit<VoiceReading, 'collected'>[] = [];
    for (const w of windows)
      running.push({ footprint: await settledFootprint(w.pid), heap: await jsHeap(w.page) });
    for (const w of windows) {
      const devtools = await w.page.createCDPSession();
      await devtools.send('HeapProfiler.collectGarbage');
      await devtools.detach();
    }
    const [sessionRead, plainRead] = await Promise.all(
      windows.map(async (w, i) => ({ ...running[i]!, collected: await settledFootprint(w.pid) })),
    );
    return { session: sessionRead!, plain: plainRead! };
  } finally {
    plain.browser.disconnect();
    await plain.run.stop();
    await served.close();
  }
}

it('desktop window: key to air, footprint, start to lobby, on each Qt runtime', async () => {
  const pulse = await startPulse([SINK]);
  Object.assign(process.env, pulse.loop(SINK));
  const chosen = process.env.HALVANE_QT_RUNTIME;
  try {
    // The current runtime (tools/qt), then Debian's Qt, each against its own blank page.
    for (const runtime of ['', 'system']) {
      process.env.HALVANE_QT_RUNTIME = runtime;
      console.log(
        `== on ${runtime === 'system' ? "Debian's Qt (the fallback)" : 'the current Qt runtime'}`,
      );
      await measure();
    }
  } finally {
    for (const name of Object.keys(pulse.loop(SINK))) delete process.env[name];
    if (chosen === undefined) delete process.env.HALVANE_QT_RUNTIME;
    else process.env.HALVANE_QT_RUNTIME = chosen;
    await pulse.stop();
  }
}, 600_000);

async function measure() {
  const starts = {
    blank: [] as number[],
    blankFrame: [] as number[],
    copy: [] as number[],
    lobby: [] as number[],
  };
  let blankFootprint: Footprint | undefined;
  let copyFootprint: Footprint | undefined;
  let lobbyFootprint: Footprint | undefined;
  const dir = mkdtempSync(join(tmpdir(), 'halvane-lobby-copy-'));
  try {
    const copyPath = await lobbyCopy(dir);
    for (let i = 0; i < STARTS; i++) {
      const last = i === STARTS - 1;
      const blank = await blankStart(last);
      const copy = await blankStart(last, copyPath);
      const lobby = await lobbyStart(last);
      starts.blank.push(blank.ms);
      starts.blankFrame.push(blank.frameMs);
      starts.copy.push(copy.ms);
      starts.lobby.push(lobby.ms);
      blankFootprint ??= blank.footprint;
      copyFootprint ??= copy.footprint;
      lobbyFootprint ??= lobby.footprint;
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  const lab = await startLab();
  const session = await startDesktop({
    executable: TEST_HOST_EXECUTABLE,
    env: { ...ENGINE_ENV, HALVANE_TEST_HOST_IDLE: '1' },
  });
  let air: Awaited<ReturnType<typeof keyToAir>>;
  let voice: Awaited<ReturnType<typeof besidePlainClient>>;
  try {
    await joinSession(session);
    voice = await besidePlainClient(lab, session);
    air = await keyToAir(session);
  } finally {
    await session.stop();
    await lab.stop();
  }

  const ms = (v: number) => `${v.toFixed(2)} ms`;
  const mb = (f: Footprint) =>
    `${f.mb.toFixed(1)} MB (anonymous ${f.anonMb.toFixed(1)} MB) in ${f.processes} processes`;
  const perPlain = (when: 'footprint' | 'collected') => {
    const [a, b] = [voice.session[when], voice.plain[when]];
    return `${(a.mb / b.mb).toFixed(2)}, anonymous ${(a.anonMb / b.anonMb).toFixed(2)}`;
  };
  const byKind = (f: Footprint) =>
    `    anonymous by process: ${Object.entries(f.anonMbByKind)
      .sort(([, a], [, b]) => b - a)
      .map(([kind, v]) => `${kind} ${v.toFixed(1)}`)
      .join(', ')} MB`;
  const over = (f: Footprint) =>
    `${(f.mb / blankFootprint!.mb).toFixed(2)}, anonymous ${(f.anonMb / blankFootprint!.anonMb).toFixed(2)}`;
  const blankMs = median(starts.blank);
  const copyMs = median(starts.copy);
  const lobbyMs = median(starts.lobby);
  console.log(
    [
      `key to air, XTest press to the gate's new target, ${PRESSES} presses (goal p95 at most 10 ms), release tail off and 150 ms in alternate pairs:`,
      ...TAILS.map(
        (tail) =>
          `  tail ${tail.padStart(3)} ms: p50 ${ms(median(air.toAir[tail]))}   p95 ${ms(percentile(air.toAir[tail], 95))}   max ${ms(Math.max(...air.toAir[tail]))}   release to the gate's closing: p50 ${ms(median(air.toClose[tail]))}   p95 ${ms(percentile(air.toClose[tail], 95))}`,
      ),
      `  key to air, tail 150 / off: p50 ${(median(air.toAir[150]) / median(air.toAir[0])).toFixed(2)}   p95 ${(percentile(air.toAir[150], 95) / percentile(air.toAir[0], 95)).toFixed(2)}`,
      `  of which press to the page's talk-key handler: p50 ${ms(median(air.toPage))}   p95 ${ms(percentile(air.toPage, 95))}`,
      `footprint, Pss of the host and its engine processes (the shared files' part shrinks as other engine processes run on the machine):`,
      `  blank page (floor)          ${mb(blankFootprint!)}`,
      byKind(blankFootprint!),
      `  lobby (goal ratio at most 1.1) ${mb(lobbyFootprint!)}   (lobby / blank = ${over(lobbyFootprint!)})`,
      `  the lobby's copy without scripts in a blank window (the floor of drawing the lobby) ${mb(copyFootprint!)}   (copy / blank = ${over(copyFootprint!)})`,
      `  three-room session (goal ratio at most 1.4) ${mb(voice.session.footprint)}   (session / blank = ${over(voice.session.footprint)})`,
      byKind(voice.session.footprint) + `; page's JS heap ${voice.session.heap}`,
      `  plain livekit-client in the same rooms in a blank window (the floor of a voice client) ${mb(voice.plain.footprint)}   (plain / blank = ${over(voice.plain.footprint)}; session / plain = ${perPlain('footprint')})`,
      byKind(voice.plain.footprint) + `; page's JS heap ${voice.plain.heap}`,
      `  after a full collection in both pages: session ${mb(voice.session.collected)} (/ blank ${over(voice.session.collected)})   plain ${mb(voice.plain.collected)}   (session / plain = ${perPlain('collected')})`,
      byKind(voice.session.collected),
      byKind(voice.plain.collected),
      `start to the first contentful paint as presented, median of ${STARTS} (goal ratio at most 1.3):`,
      `  blank page ${ms(blankMs)} (its first animation frame ${ms(median(starts.blankFrame))})   lobby ${ms(lobbyMs)}   lobby / blank = ${(lobbyMs / blankMs).toFixed(2)}`,
      `  the lobby's copy without scripts in a blank window (the floor of drawing the lobby) ${ms(copyMs)}   copy / blank = ${(copyMs / blankMs).toFixed(2)}   lobby / copy = ${(lobbyMs / copyMs).toFixed(2)}`,
    ].join('\n'),
  );
}
