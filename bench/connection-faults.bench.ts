// From a fault to the lab browser client's message, per fault, over 20 runs each on the real lab:
// median and worst beside the goal, and how many runs met it. The end-to-end suite checks what each
// run shows; this prints the times.
import { afterAll, beforeAll, describe, it } from 'vitest';
import { FAULTS, startFaultRig, summary, type FaultRig } from '../e2e/support/faults';

const RUNS = 20;

let rig: FaultRig;

beforeAll(async () => {
  rig = await startFaultRig();
});

afterAll(async () => {
  await rig?.stop();
});

describe('fault to message', () => {
  it('prints median and worst per fault beside its goal', async () => {
    const lines: string[] = [];
    for (const fault of FAULTS) {
      const unavailable = await fault.unavailable?.();
      if (unavailable) {
        lines.push(`${fault.name}: not measured, ${unavailable}`);
        continue;
      }
      const outcomes = await rig.repeat(fault, RUNS);
      lines.push(summary(fault, outcomes));
      const live = outcomes.reduce((sum, o) => sum + o.liveUnconnected, 0);
      lines.push(`  Live with a room not connected: ${live} of ${RUNS} runs`);
    }
    console.log(lines.join('\n'));
  }, 900_000);
});
