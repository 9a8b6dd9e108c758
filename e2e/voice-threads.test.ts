// The engine's threads that carry the voice, as the kernel schedules them, in a window live in an
// encrypted session on the lab with a desktop sound server: the audio worklets and the sound
// server's client threads run real-time, the rooms' encryption workers and the engine's cipher
// thread real-time below them, and nothing else of the window is raised beyond the engine's own
// audio threads. As root, where the system grants real-time scheduling (CI runs so).
import { readdirSync, readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { isRoot } from './support/chromium';
import { startDesktop, type Desktop } from './support/desktop';
import { joinAs, text } from './support/evening';
import { startLab, type Lab } from './support/lab';
import { hostSession, lobbyOutcome, waitForLobby } from './support/lobby';
import { processTree } from './support/process-tree';
import { startPulse, type Pulse } from './support/pulse';
import { FAKE_MEDIA_FLAGS } from './support/test-host';
import { sleep } from './support/wait';

const SCHED_RR = 2;
/** What the host raises, by the thread names the kernel keeps, and to which priority. */
const VOICE_THREADS: Record<string, number> = {
  'Realtime AudioW': 5,
  'threaded-ml': 5,
  DedicatedWorker: 3,
  WebCrypto: 3,
};
/** The priority Chromium gives its own audio threads (output, input, processing) where it may. */
const ENGINE_AUDIO = 8;

interface Thread {
  name: string;
  policy: number;
  priority: number;
}

/** Every thread of the window's processes, with its scheduling policy and real-time priority. */
function threads(pid: number): Thread[] {
  return processTree(pid).flatMap((process) => {
    let tids: string[] = [];
    try {
      tids = readdirSync(`/proc/${process}/task`);
    } catch {
      return [];
    }
    return tids.flatMap((tid) => {
      try {
        const stat = readFileSync(`/proc/${process}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        // From the state (field 3) on: rt_priority is field 40, policy field 41.
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return [{ name, policy: Number(fields[38]), priority: Number(fields[37]) }];
      } catch {
        return [];
      }
    });
  });
}

let lab: Lab;
let pulse: Pulse;
let window: Desktop;

beforeAll(async () => {
  if (!isRoot()) return;
  [lab, pulse] = await Promise.all([startLab(), startPulse(['speakers'])]);
  window = await startDesktop({
    env: {
      ...pulse.loop('speakers'),
      QTWEBENGINE_CHROMIUM_FLAGS: `${lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS} ${FAKE_MEDIA_FLAGS}`,
    },
  });
  await waitForLobby(window.page);
  await hostSession(window.page, { server: lab.tlsServer, key: lab.key, secret: lab.secret });
  await lobbyOutcome(window.page);
  await joinAs(window.page, 'Ivo');
}, 120_000);

afterAll(async () => {
  await window?.stop();
  await Promise.all([pulse?.stop(), lab?.stop()]);
});

it.runIf(isRoot())(
  'a live encrypted window runs its voice threads real-time, and only those',
  async () => {
    expect(await text(window.page, '.join > span')).toMatch(/· Live$/);
    expect(await text(window.page, '.invite-bar .encrypted')).toBe('End-to-end encrypted');
    // The host looks for new threads every two seconds.
    const raised = (all: Thread[]) =>
      Object.entries(VOICE_THREADS).every(([name, priority]) => {
        const named = all.filter((t) => t.name === name);
        return (
          named.length > 0 && named.every((t) => t.policy === SCHED_RR && t.priority === priority)
        );
      });
    let all = threads(window.pid);
    for (let tries = 0; tries < 30 && !raised(all); tries++) {
      await sleep(200);
      all = threads(window.pid);
    }
    const voice = Object.fromEntries(
      Object.keys(VOICE_THREADS).map((name) => [
        name,
        [...new Set(all.filter((t) => t.name === name).map((t) => `${t.policy}/${t.priority}`))],
      ]),
    );
    expect(voice).toEqual(
      Object.fromEntries(
        Object.entries(VOICE_THREADS).map(([name, priority]) => [
          name,
          [`${SCHED_RR}/${priority}`],
        ]),
      ),
    );
    const others = all.filter((t) => t.policy !== 0 && !(t.name in VOICE_THREADS));
    // Batch (3) and idle (5) threads are the engine's own, below normal.
    expect(
      others.filter(
        (t) =>
          !(t.policy === SCHED_RR && t.priority === ENGINE_AUDIO) &&
          t.policy !== 3 &&
          t.policy !== 5,
      ),
    ).toEqual([]);
  },
  30_000,
);
