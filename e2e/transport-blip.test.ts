// Seat 0 of the lab browser client live on the lab, seat 2 beside it on Squad A, and the way to
// the lab's LiveKit server struck for a while: its ports dropped on loopback with nftables for a
// second, or the signalling connections broken on cue (their sockets destroyed, as a network
// change does), alone or with the server unreachable for half a second: each is ridden out, the
// seat stays Live and is heard again. Broken with the server unreachable past the session's bound
// on a resume, or dropped for eight seconds, the seat ends with its message, as a lost server does.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MESSAGES } from '../ui/src/voice/messages';
import { hearsAfresh, recordStatus } from './support/evening';
import {
  cutLab,
  cutUnavailable,
  joinSeat,
  leaveSeat,
  LIVE,
  OFFLINE,
  removeCut,
  startFaultRig,
  type FaultRig,
} from './support/faults';
import { clickButton } from './support/lobby';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const run = promisify(execFile);

let rig: FaultRig;
let unavailable: string | null;

beforeAll(async () => {
  unavailable = await cutUnavailable();
  if (unavailable) return;
  rig = await startFaultRig();
  // Wren listens; her own voice would show in her panel as hers.
  await joinSeat(rig.other, 2);
  await clickButton(rig.other, 'Mute mic');
});

afterAll(async () => {
  await removeCut();
  await rig?.stop();
});

const seen = () =>
  rig.page.evaluate(() => ({
    status: document.querySelector('.join > span')?.textContent,
    alert: window.faultWatch.alert?.alert ?? null,
  }));

/** Seat 0 joined afresh unless it is live, and watched for its message from now on. */
async function live(): Promise<void> {
  if ((await seen()).status !== LIVE) {
    await rig.page.evaluate(() => window.faultWatch.reset());
    await joinSeat(rig.page);
  }
  await rig.page.evaluate(() => window.faultWatch.arm());
}

const RECONNECTING = 'Browser · Reconnecting…';

/** Every signalling connection to the lab's server, and only those, broken as a network change does. */
const breakSignalling = () => run('ss', ['-K', 'dst', '127.0.0.1', 'dport', '=', ':17880']);

/** Keeps each status the join bar shows from now on. */
const logJoinStatus = () =>
  rig.page.evaluate(() => {
    const w = window as unknown as { joinLog: string[] };
    w.joinLog = [document.querySelector('.join > span')?.textContent ?? ''];
    new MutationObserver(() => {
      const now = document.querySelector('.join > span')?.textContent ?? '';
      if (w.joinLog.at(-1) !== now) w.joinLog.push(now);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });

/** Waits for seat 0's message, which must be that of a lost connection, with the seat Offline. */
async function endsInterrupted(): Promise<void> {
  await rig.page.waitForFunction(() => window.faultWatch.alert, { polling: 50, timeout: 10_000 });
  expect(await rig.page.evaluate(() => window.faultWatch.alert)).toMatchObject({
    alert: MESSAGES.interrupted,
    status: OFFLINE,
  });
}

const joinLog = () => rig.page.evaluate(() => (window as unknown as { joinLog: string[] }).joinLog);

describe('a live lab seat whose server is cut off for a while', () => {
  it('rides out a cut of 1 s: still Live with no message, and heard again', async (ctx) => {
    if (unavailable) return ctx.skip(unavailable);
    await live();
    await cutLab();
    await sleep(1000);
    await removeCut();
    // Past the bound of the client's own recovery.
    await sleep(3000);
    expect(await seen()).toEqual({ status: LIVE, alert: null });
    await recordStatus(rig.other);
    await hearsAfresh(rig.other, 'Ivo speaking');
    expect(await seen()).toEqual({ status: LIVE, alert: null });
  });

  it.for<[string, number]>([
    ['alone', 0],
    ['and the server unreachable for 0.5 s', 500],
  ])(
    'rides out its signalling connection broken %s: "Reconnecting…" meanwhile, then Live and heard again',
    async ([, unreachableMs], ctx) => {
      if (unavailable) return ctx.skip(unavailable);
      await live();
      await logJoinStatus();
      // The resume's own connection meets the cut, if any, and gets through once it is gone.
      if (unreachableMs) await cutLab();
      await breakSignalling();
      await sleep(unreachableMs);
      await removeCut();
      await sleep(3000);
      expect(await seen()).toEqual({ status: LIVE, alert: null });
      expect(await joinLog()).toEqual([LIVE, RECONNECTING, LIVE]);
      await recordStatus(rig.other);
      await hearsAfresh(rig.other, 'Ivo speaking');
    },
  );

  it('ends when its signalling connection is broken and the server stays unreachable past the bound', async (ctx) => {
    if (unavailable) return ctx.skip(unavailable);
    await live();
    await logJoinStatus();
    await cutLab();
    await breakSignalling();
    // Shorter than the browser takes to call the media lost, which would end the session too.
    await sleep(4000);
    await removeCut();
    await endsInterrupted();
    expect(await joinLog()).toEqual([LIVE, RECONNECTING, OFFLINE]);
  });

  it('ends after a cut of 8 s with the message of a lost connection', async (ctx) => {
    if (unavailable) return ctx.skip(unavailable);
    // A session of its own: after a resume, which restarts ICE, the browser takes longer to give
    // up on unanswered checks.
    await leaveSeat(rig.page);
    await rig.page.waitForFunction(
      (offline: string) => document.querySelector('.join > span')?.textContent === offline,
      { polling: 50 },
      OFFLINE,
    );
    await live();
    await cutLab();
    await sleep(8000);
    await removeCut();
    await endsInterrupted();
  });
});
