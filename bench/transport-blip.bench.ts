// Passing blips on the real lab against a live seat of the lab browser client: the server's ports
// dropped on loopback for a while, alone or right after the seat's signalling connections were
// broken (so that the resume's own connection meets the drop). Per blip length: how many runs the
// session survived, how long "Reconnecting…" showed, and when an ended one said so, from the blip's
// start. The end-to-end suite checks what the seat shows; this prints the times.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, it } from 'vitest';
import {
  cutLab,
  cutUnavailable,
  joinSeat,
  LIVE,
  removeCut,
  startFaultRig,
  type FaultRig,
} from '../e2e/support/faults';

const run = promisify(execFile);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const RUNS = 5;
/** After the blip, longer than any bound of the session's: what shows then is the outcome. */
const SETTLE_MS = 7000;
const RECONNECTING = 'Browser · Reconnecting…';

interface Blip {
  readonly name: string;
  readonly lengths: readonly number[];
  /** Strikes the seat for a blip of `length`; gives the wall-clock time of the strike. */
  strike(length: number): Promise<number>;
}

const BLIPS: readonly Blip[] = [
  { name: 'ports dropped', lengths: [500, 1000, 2000, 3000, 4000], strike: cutLab },
  {
    name: 'signalling broken, ports dropped',
    lengths: [0, 500, 1000, 1500, 2000, 3000],
    async strike(length) {
      // First the drop, so that the resume's own connection meets it.
      if (length > 0) await cutLab();
      await run('ss', ['-K', 'dst', '127.0.0.1', 'dport', '=', ':17880']);
      return Date.now();
    },
  },
];

let rig: FaultRig;
let unavailable: string | null;

beforeAll(async () => {
  unavailable = await cutUnavailable();
  if (!unavailable) rig = await startFaultRig();
});

afterAll(async () => {
  await removeCut();
  await rig?.stop();
});

declare global {
  interface Window {
    /** The join bar's status at each change since the run began, stamped with the wall clock. */
    blipLog: { at: number; status: string }[];
  }
}

interface Outcome {
  readonly survived: boolean;
  /** How long "Reconnecting…" showed in all. */
  readonly reconnectingMs: number;
  /** From the strike to the alert of an ended session. */
  readonly alertMs: number | null;
}

async function once(blip: Blip, length: number): Promise<Outcome> {
  const page = rig.page;
  const status = () => page.$eval('.join > span', (el) => el.textContent ?? '');
  if ((await status()) !== LIVE) {
    await page.evaluate(() => window.faultWatch.reset());
    await joinSeat(page);
  }
  await page.evaluate(() => {
    window.faultWatch.arm();
    const read = () => document.querySelector('.join > span')?.textContent ?? '';
    window.blipLog = [{ at: Date.now(), status: read() }];
    new MutationObserver(() => {
      const now = read();
      if (window.blipLog.at(-1)?.status !== now)
        window.blipLog.push({ at: Date.now(), status: now });
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  let struck = 0;
  try {
    struck = await blip.strike(length);
    await sleep(length);
  } finally {
    await removeCut();
  }
  await sleep(SETTLE_MS);
  const { log, alert } = await page.evaluate(() => ({
    log: window.blipLog,
    alert: window.faultWatch.alert,
  }));
  let reconnectingMs = 0;
  log.forEach((entry, k) => {
    if (entry.status === RECONNECTING) reconnectingMs += (log[k + 1]?.at ?? Date.now()) - entry.at;
  });
  return {
    survived: alert === null && (await status()) === LIVE,
    reconnectingMs,
    alertMs: alert ? alert.at - struck : null,
  };
}

const range = (values: number[]) =>
  values.length === 0
    ? '-'
    : `${Math.min(...values)}–${Math.max(...values)} ms`.replace(/^(\d+)–\1 ms$/, '$1 ms');

describe('passing blips', () => {
  it('prints, per blip and length, the runs survived, "Reconnecting…" shown and the alerts', async (ctx) => {
    if (unavailable) return ctx.skip(unavailable);
    const lines: string[] = [];
    for (const blip of BLIPS) {
      for (const length of blip.lengths) {
        const outcomes: Outcome[] = [];
        for (let k = 0; k < RUNS; k++) outcomes.push(await once(blip, length));
        const kept = outcomes.filter((o) => o.survived);
        const shown = outcomes.filter((o) => o.reconnectingMs > 0).map((o) => o.reconnectingMs);
        const alerts = outcomes.flatMap((o) => (o.alertMs === null ? [] : [o.alertMs]));
        lines.push(
          `${blip.name} ${length / 1000} s: survived ${kept.length} of ${RUNS}; ` +
            `"Reconnecting…" in ${shown.length} runs, ${range(shown)}; ` +
            `ended in ${alerts.length}, message at ${range(alerts)}`,
        );
      }
    }
    console.log(lines.join('\n'));
  }, 1_800_000);
});
