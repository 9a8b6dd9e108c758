// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts input
//
// The talk inputs of the real desktop host, in one run:
// - the delay from an XTest key press (the sender's wall clock just before the request goes out)
//   to the page's "talk-key" handler (performance.timeOrigin + performance.now()), p50 and p95
//   over 200 presses of a bound F9, while the stand-in game holds the focus;
// - the CPU time of the mouse monitor thread while armed, over 60 s with the pointer still and
//   over 60 s with it moving one step every millisecond, each side by side with its floor on this
//   machine, a thread of xtest-tool that only sleeps in 10 ms steps over the same 60 s; then over
//   30 s with the monitor off (50 ms passes).
// Needs build/host/app/halvane, build/host/input/xtest-tool and build/host/input/stand-in-game.
import { readdirSync, readFileSync } from 'node:fs';
import { it } from 'vitest';
import { startDesktop, type Desktop } from '../e2e/support/desktop';
import { startGame } from '../e2e/support/game';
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

it('talk inputs: key-to-page delay and monitor CPU share', async () => {
  const desktop = await startDesktop();
  const x = await startXTest();
  const floor = await startXTest();
  const game = await startGame();
  try {
    await desktop.page.evaluate(async () => {
      const stamps: number[] = [];
      (window as unknown as { stamps: number[] }).stamps = stamps;
      await window.__HALVANE_HOST__!.listen('talk-key', () => {
        stamps.push(performance.timeOrigin + performance.now());
      });
    });
    await bindings(desktop, ['F9', 'F10'], true);

    const heard = (n: number) =>
      desktop.page.waitForFunction(
        (n) => (window as unknown as { stamps: number[] }).stamps.length >= n,
        { timeout: 10_000 },
        n,
      );
    const delays: number[] = [];
    for (let i = 0; i < PRESSES; i++) {
      const sent = await x.send('key-down F9');
      await heard(2 * i + 1);
      await x.send('key-up F9');
      await heard(2 * i + 2);
      const stamps = await desktop.page.evaluate(
        () => (window as unknown as { stamps: number[] }).stamps,
      );
      delays.push(stamps[2 * i]! - sent);
    }
    delays.sort((a, b) => a - b);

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
    console.log(
      [
        `XTest key press to the page's talk-key handler, ${PRESSES} presses (goal p95 at most 3 ms):`,
        `  p50 ${ms(percentile(delays, 50))}   p95 ${ms(percentile(delays, 95))}   max ${ms(delays.at(-1)!)}`,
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
    await desktop.stop();
  }
});
