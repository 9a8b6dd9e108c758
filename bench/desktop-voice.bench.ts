// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts desktop-voice
//
// Mouth to ear between product windows (build/host/app/halvane), encrypted against the same
// session unencrypted, on free cores and beside a stand-in game. Three windows per session: seat 0
// puts the click train of latency-page.ts where its microphone would be and speaks on Squad A,
// seat 2 stamps the onsets it hears from seat 0 there, seat 1 sits in its three rooms. Beside the
// game, `stress-ng --cpu 2` holds two cores at normal priority and the windows' whole process
// trees are pinned to those two; this process and the lab keep the other cores. Each session runs
// in three fresh windows, encrypted first and then unencrypted, under each load.
//
// The windows run on whichever Qt the host is started on: set LD_LIBRARY_PATH and
// QTWEBENGINEPROCESS_PATH for another runtime, and QTWEBENGINE_CHROMIUM_FLAGS for its switches.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { availableParallelism } from 'node:os';
import { resolve } from 'node:path';
import { it } from 'vitest';
import { startDesktop, type Desktop } from '../e2e/support/desktop';
import { startLab, type Lab } from '../e2e/support/lab';
import { bundle } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import { startPulse } from '../e2e/support/pulse';
import { FAKE_MEDIA_FLAGS } from '../e2e/support/test-host';
import { DEFAULT_SETTINGS, newSessionId, seatAccess, sleep } from '../e2e/support/voice';
import { latencies, percentile } from './clicks';
import { processTree } from './processes';

const SINK = 'desktop';
const SECONDS = 40;
const cores = availableParallelism();
/** The game's two cores: the last two; everything of the benchmark's own runs on the others. */
const GAME_CORES = `${cores - 2},${cores - 1}`;
const OWN_CORES = `0-${cores - 3}`;

/** Pins every thread of every process in the tree of `pid` to `list`. */
function pin(pid: number, list: string): void {
  for (const member of processTree(pid)) {
    try {
      execFileSync('taskset', ['-a', '-p', '-c', list, String(member)], { stdio: 'ignore' });
    } catch {
      // The process ended meanwhile.
    }
  }
}

async function openWindow(script: string, pinned: boolean): Promise<Desktop> {
  const desktop = await startDesktop({
    env: {
      QTWEBENGINE_CHROMIUM_FLAGS: `${FAKE_MEDIA_FLAGS} ${process.env.QTWEBENGINE_CHROMIUM_FLAGS ?? ''}`,
    },
    // Before its engine starts any process, so that all of them inherit the game's cores.
    beforeAttach: async (pid) => (pinned ? pin(pid, GAME_CORES) : undefined),
  });
  await desktop.page.addScriptTag({ content: script });
  if (pinned) pin(desktop.pid, GAME_CORES);
  return desktop;
}

interface Run {
  sent: number;
  ms: number[];
  sending: { sent: number; late: number; silent: number; oldest: number }[];
}

async function session(
  lab: Lab,
  script: string,
  encrypted: boolean,
  pinned: boolean,
): Promise<Run> {
  const windows = await Promise.all([0, 1, 2].map(() => openWindow(script, pinned)));
  try {
    const id = newSessionId();
    const key = encrypted ? [...randomBytes(32)] : null;
    const access = async (seat: number) => ({ ...(await seatAccess(lab, id, seat)), key });
    const [ivo, nova, wren] = windows.map((w) => w.page);
    await ivo!.evaluate(
      (a, s) => window.bench.sessionSender(a, s),
      await access(0),
      DEFAULT_SETTINGS,
    );
    await nova!.evaluate(
      (a, s) => window.bench.sessionPeer(a, s),
      await access(1),
      DEFAULT_SETTINGS,
    );
    await wren!.evaluate(
      (a, s) => window.bench.sessionReceiver(a, s, 'Ivo'),
      await access(2),
      DEFAULT_SETTINGS,
    );
    if (pinned) for (const w of windows) pin(w.pid, GAME_CORES);
    await sleep(3000);
    await Promise.all([ivo, wren].map((p) => p!.evaluate(() => window.bench.reset())));
    await sleep(SECONDS * 1000);
    const [{ sent }, { heard }] = await Promise.all(
      [ivo, wren].map((p) => p!.evaluate(() => window.bench.stamps())),
    );
    return {
      sent: sent.length,
      ms: latencies(sent, heard),
      sending: await ivo!.evaluate(() => window.bench.sending()),
    };
  } finally {
    await Promise.all(windows.map((w) => w.stop()));
  }
}

function game(): ChildProcess {
  return spawn('stress-ng', ['--cpu', '2', '--taskset', GAME_CORES, '--timeout', '0'], {
    stdio: 'ignore',
  });
}

async function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.pid === undefined) return;
  const exited = new Promise((done) => child.once('exit', done));
  process.kill(child.pid, 'SIGTERM');
  await exited;
}

const row = (name: string, run: Run) => {
  const drops = run.sending.reduce(
    (sum, s) => ({ sent: sum.sent + s.sent, late: sum.late + s.late }),
    { sent: 0, late: 0 },
  );
  const dropped = drops.sent + drops.late > 0 ? drops.late / (drops.sent + drops.late) : NaN;
  const oldest = Math.max(0, ...run.sending.map((s) => s.oldest));
  return [
    `${name.padEnd(30)} ${run.ms.length}/${run.sent} clicks heard`,
    `p50 ${percentile(run.ms, 50).toFixed(1)} ms   p95 ${percentile(run.ms, 95).toFixed(1)} ms`,
    run.sending.length
      ? `encrypted on the page: ${(100 * dropped).toFixed(1)} % of frames dropped late, oldest sent ${oldest.toFixed(0)} ms`
      : 'no encryption on the page',
  ].join('   ');
};

it('mouth to ear between desktop windows: encrypted against unencrypted, free and beside a game', async () => {
  if (cores < 4) {
    console.log(
      `skipped: the stand-in game needs two cores of at least four, this machine has ${cores}`,
    );
    return;
  }
  pin(process.pid, OWN_CORES);
  const lab = await startLab();
  const pulse = await startPulse([SINK]);
  Object.assign(process.env, pulse.loop(SINK));
  const script = await bundle(resolve(ROOT, 'bench/latency-page.ts'));
  const lines: string[] = [];
  try {
    const engine = await (async () => {
      const w = await openWindow(script, false);
      const agent = await w.page.evaluate(() => [
        navigator.userAgent.match(/Chrome\/\d+/)?.[0],
        'RTCRtpScriptTransform' in globalThis
          ? 'script transforms: workers'
          : 'no script transforms: on the page',
      ]);
      await w.stop();
      return agent.join(', ');
    })();
    lines.push(`engine ${engine}; ${SECONDS} s of clicks every 0.5 s per session`);
    const results: Record<string, Run> = {};
    for (const pinned of [false, true]) {
      const load = pinned
        ? `beside stress-ng --cpu 2, windows on cores ${GAME_CORES}`
        : 'free cores';
      const stress = pinned ? game() : null;
      try {
        for (const encrypted of [true, false]) {
          const run = await session(lab, script, encrypted, pinned);
          const name = `${pinned ? 'game' : 'free'} ${encrypted ? 'encrypted' : 'plain'}`;
          results[name] = run;
          lines.push(`${load}: ${row(encrypted ? 'encrypted' : 'unencrypted', run)}`);
        }
      } finally {
        if (stress) await stop(stress);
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
});
