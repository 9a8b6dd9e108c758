// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts input
//
// The talk inputs of the real desktop host, in one run:
// - the delay from an XTest key press (the sender's wall clock just before the request goes out)
//   to the page's "talk-key" handler (performance.timeOrigin + performance.now()), p50 and p95
//   over 200 presses of a bound F9, while the stand-in game holds the focus; beside it, on a
//   Wayland session's path, from the desktop portal backend's Activated (its wall clock just
//   before the signal goes out) through Debian's xdg-desktop-portal on a private session bus to
//   the same handler of a second window, 200 presses; both again with every core kept busy, as
//   a game would;
// - the CPU time of the mouse monitor thread while armed, over 60 s with the pointer still and
//   over 60 s with it moving one step every millisecond, each side by side with its floor on this
//   machine, a thread of xtest-tool that only sleeps in 10 ms steps over the same 60 s; then over
//   30 s with the monitor off (50 ms passes).
// Needs build/host/app/halvane, build/host/input/xtest-tool, build/host/input/stand-in-game,
// build/host/input/stand-in-shortcuts-portal and xdg-desktop-portal.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { it } from 'vitest';
import { startDesktop, type Desktop } from '../e2e/support/desktop';
import { startGame } from '../e2e/support/game';
import { startPortal } from '../e2e/support/portal';
import { startXTest, type XTest } from '../e2e/support/xtest';

const ARMED_SECONDS = 60;
const OFF_SECONDS = 30;
const PRESSES = 200;

/** The monitor thread of the host process, found by the name it gives itself. */
function monitorThread(pid: number): string {
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
    if (name === 'halvane-mouse') return tid;
  }
  throw new Error(`process ${pid} has no thread named halvane-mouse`);
}

/** A thread's time on a CPU in ns, from the scheduler's own account. */
const runtimeNs = (pid: number, tid: string) =>
  Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);

async function cpuShare(pid: number, tid: string, seconds: number): Promise<number> {
  const cpu = runtimeNs(pid, tid);
  const start = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const wallNs = Number(process.hrtime.bigint() - start);
  return ((runtimeNs(pid, tid) - cpu) / wallNs) * 100;
}

/** The monitor's share beside the sleeping floor's, over the same seconds. */
const beside = (desktop: Desktop, tid: string, floor: XTest) =>
  Promise.all([
    cpuShare(desktop.pid, tid, ARMED_SECONDS),
    floor.measure(`sleep-loop 10 ${ARMED_SECONDS}`),
  ]);

const bindings = (desktop: Desktop, keys: string[], mouse: boolean) =>
  desktop.page.evaluate(
    (keys, mouse) => window.__HALVANE_HOST__!.invoke('bindings', { keys, mouse }),
    keys,
    mouse,
  );

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]!;
}

/** Starts recording the page's "talk-key" handler times. */
const stampTalkKeys = (desktop: Desktop) =>
  desktop.page.evaluate(async () => {
    const stamps: number[] = [];
    (window as unknown as { stamps: number[] }).stamps = stamps;
    await window.__HALVANE_HOST__!.listen('talk-key', () => {
      stamps.push(performance.timeOrigin + performance.now());
    });
  });

/**
 * Press to handler, in ms, sorted: `down` and `up` send one press and release each and answer
 * the wall-clock time the press went out.
 */
async function pressDelays(
  desktop: Desktop,
  down: () => Promise<number>,
  up: () => Promise<number>,
): Promise<number[]> {
  const stamps = () =>
    desktop.page.evaluate(() => (window as unknown as { stamps: number[] }).stamps);
  const heard = (n: number) =>
    desktop.page.waitForFunction(
      (n) => (window as unknown as { stamps: number[] }).stamps.length >= n,
      { timeout: 10_000 },
      n,
    );
  const first = (await stamps()).length;
  const delays: number[] = [];
  for (let i = 0; i < PRESSES; i++) {
    const sent = await down();
    await heard(first + 2 * i + 1);
    await up();
    await heard(first + 2 * i + 2);
    delays.push((await stamps())[first + 2 * i]! - sent);
  }
  return delays.sort((a, b) => a - b);
}

/** Every core kept busy by a spinning shell, as a game keeps a player's machine; ends by pid. */
async function withBusyCores<T>(run: () => Promise<T>): Promise<T> {
  const spinners = Array.from({ length: availableParallelism() }, () =>
    spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }),
  );
  try {
    return await run();
  } finally {
    for (const spinner of spinners) spinner.kill('SIGKILL');
  }
}

it('talk inputs: key-to-page delay and monitor CPU share', async () => {
  const desktop = await startDesktop();
  const x = await startXTest();
  const floor = await startXTest();
  const game = await startGame();
  const portal = await startPortal();
  const wayland = await startDesktop({ env: portal.hostEnv });
  try {
    await stampTalkKeys(desktop);
    await stampTalkKeys(wayland);
    await bindings(desktop, ['F9', 'F10'], true);
    await bindings(wayland, ['F9', 'F10'], false);

    const pressX11 = () =>
      pressDelays(
        desktop,
        () => x.send('key-down F9'),
        () => x.send('key-up F9'),
      );
    const pressPortal = () =>
      pressDelays(
        wayland,
        () => portal.send('press talk-1'),
        () => portal.send('release talk-1'),
      );
    const x11 = await pressX11();
    const viaPortal = await pressPortal();
    const [x11Busy, portalBusy] = await withBusyCores(async () => [
      await pressX11(),
      await pressPortal(),
    ]);
    await bindings(wayland, [], false);
    await wayland.stop();
    await portal.stop();

    const tid = monitorThread(desktop.pid);
    const [still, stillFloor] = await beside(desktop, tid, floor);
    const [[moving, movingFloor]] = await Promise.all([
      beside(desktop, tid, floor),
      x.send(`move-loop 1 ${ARMED_SECONDS}`),
    ]);
    await bindings(desktop, [], false);
    const off = await cpuShare(desktop.pid, tid, OFF_SECONDS);

    const pct = (v: number) => `${v.toFixed(3)} %`;
    const ms = (v: number) => `${v.toFixed(2)} ms`;
    const ratio = (a: number, b: number) => (a / b).toFixed(2);
    const spread = (d: number[]) =>
      `p50 ${ms(percentile(d, 50))}   p95 ${ms(percentile(d, 95))}   max ${ms(d.at(-1)!)}`;
    const against = (portalDelays: number[], x11Delays: number[]) =>
      `(portal / X11: p50 ${ratio(percentile(portalDelays, 50), percentile(x11Delays, 50))}, ` +
      `p95 ${ratio(percentile(portalDelays, 95), percentile(x11Delays, 95))})`;
    console.log(
      [
        `press to the page's talk-key handler, ${PRESSES} presses each (goal p95 at most 3 ms):`,
        `  X11, XTest key press                    ${spread(x11)}`,
        `  portal, the backend's Activated         ${spread(viaPortal)}   ${against(viaPortal, x11)}`,
        `  with ${availableParallelism()} cores busy:`,
        `  X11, XTest key press                    ${spread(x11Busy)}`,
        `  portal, the backend's Activated         ${spread(portalBusy)}   ${against(portalBusy, x11Busy)}`,
        `mouse monitor, share of one core over ${ARMED_SECONDS} s each:`,
        `  armed, pointer still (goal at most 0.1 %)     ${pct(still)}`,
        `    floor: a 10 ms sleep loop beside it         ${pct(stillFloor)}   (armed / floor = ${ratio(still, stillFloor)})`,
        `  armed, pointer moving every 1 ms (goal at most 0.5 %)   ${pct(moving)}`,
        `    floor: a 10 ms sleep loop beside it         ${pct(movingFloor)}   (armed / floor = ${ratio(moving, movingFloor)})`,
        `  off, ${OFF_SECONDS} s                                  ${pct(off)}`,
      ].join('\n'),
    );
  } finally {
    await Promise.all([x.close(), floor.close(), game.close()]);
    await wayland.stop();
    await portal.stop();
    await desktop.stop();
  }
});
