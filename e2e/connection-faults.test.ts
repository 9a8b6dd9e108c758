// A live seat of the lab browser client against the real lab, struck by each fault that can end
// it, twenty times over: it ends with the fault's message, Offline, the microphone released, and
// never said Live while a room's connection was down. The times are printed; bench/ has the goals.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FAULTS, OFFLINE, startFaultRig, summary, type FaultRig } from './support/faults';

const RUNS = 20;

let rig: FaultRig;

beforeAll(async () => {
  rig = await startFaultRig();
});

afterAll(async () => {
  await rig?.stop();
});

describe('a live lab seat struck by a fault', () => {
  it.for(FAULTS)(
    `ends with the fault's message, ${RUNS} runs: $name`,
    { timeout: 600_000 },
    async (fault, ctx) => {
      const unavailable = await fault.unavailable?.();
      if (unavailable) {
        ctx.skip(unavailable);
        return;
      }
      const outcomes = await rig.repeat(fault, RUNS);
      console.log(summary(fault, outcomes));
      for (const outcome of outcomes) {
        expect(outcome).toMatchObject({
          alert: fault.message,
          status: OFFLINE,
          liveUnconnected: 0,
        });
        expect(outcome.captures.filter((state) => state !== 'ended')).toEqual([]);
      }
    },
  );
});
