// Faults that end a live seat of the lab browser client, each inflicted on the real lab and the
// real page, and a runner that repeats one and times it from the fault to the page's message.
//
//   const rig = await startFaultRig();
//   const runs = await rig.repeat(FAULTS[0], 20);   // every run checked by the caller
//   await rig.stop();
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import type { Browser, Page } from 'puppeteer-core';
import { MESSAGES } from '../../ui/src/voice/messages';
import { launchChromium } from './chromium';
import { LAB_ORIGIN, startLab, type Lab } from './lab';

const run = promisify(execFile);

export const LAB_PAGE = `${LAB_ORIGIN}/`;
const SEAT = 0;
export const OFFLINE = 'Browser · Offline';
export const LIVE = 'Browser · Live';

/** What the page showed when its alert appeared, stamped with the page's wall clock. */
export interface Outcome {
  /** Milliseconds from the fault to the alert. */
  readonly ms: number;
  readonly alert: string;
  readonly status: string;
  /** readyState of every capture track the page has been handed. */
  readonly captures: string[];
  /** Times the status read Live while a peer connection of the page was not connected. */
  readonly liveUnconnected: number;
}

export interface Rig {
  readonly page: Page;
  /** A second browser of its own, so that neither page is ever a throttled background tab. */
  readonly other: Page;
  lab: Lab;
}

export interface Fault {
  readonly name: string;
  readonly message: string;
  /** The bench's goal for the time from the fault to the message, in milliseconds. */
  readonly goalMs: number;
  /** Why this machine cannot inflict it, or null when it can. */
  unavailable?(): Promise<string | null>;
  /** Strikes the live seat; gives the wall-clock time of the strike. */
  inflict(rig: Rig): Promise<number>;
  /** Undoes the fault so that the seat can join again; runs also when a run failed. */
  restore(rig: Rig): Promise<void>;
}

// Everything the lab's LiveKit server listens on: signalling over TCP, media over UDP.
const SIGNAL_PORT = 17880;
const MEDIA_PORTS = '17890-17989';
const CUT_TABLE = 'halvane_lab_cut';
const CUT_RULES = `table ip ${CUT_TABLE} {
  chain output {
    type filter hook output priority 0; policy accept;
    ip daddr 127.0.0.1 tcp dport ${SIGNAL_PORT} drop
    ip saddr 127.0.0.1 tcp sport ${SIGNAL_PORT} drop
    ip daddr 127.0.0.1 udp dport ${MEDIA_PORTS} drop
    ip saddr 127.0.0.1 udp sport ${MEDIA_PORTS} drop
  }
}
`;

export async function nft(args: string[], input?: string): Promise<void> {
  const child = run('nft', args);
  if (input !== undefined) child.child.stdin?.end(input);
  await child;
}

/** Drops everything to and from the lab's LiveKit server on loopback; gives the time of the cut. */
export async function cutLab(): Promise<number> {
  await nft(['-f', '-'], CUT_RULES);
  return Date.now();
}

/** Why nftables cannot cut the lab off here, or null when it can. */
export async function cutUnavailable(): Promise<string | null> {
  try {
    await nft(['list', 'tables']);
    return null;
  } catch (error) {
    return `nftables cannot filter here (${(error as Error).message.split('\n')[0]}): install nftables and run as root`;
  }
}

/** Removes the cut, if it is in place; nothing else of the machine's rules is touched. */
export const removeCut = () => nft(['delete', 'table', 'ip', CUT_TABLE]).catch(() => undefined);

async function clickJoinButton(page: Page, label: string): Promise<void> {
  await page.waitForFunction(
    (want: string) => document.querySelector('.join button')?.textContent === want,
    { polling: 50 },
    label,
  );
  await page.click('.join button');
}

const statusOf = (page: Page) =>
  page.$eval('.join > span', (el) => el.textContent?.replace(/\s+/g, ' ').trim() ?? '');

/** Joins the seat and waits until the page says Live; fails with what it said otherwise. */
export async function joinSeat(page: Page, seat = SEAT): Promise<void> {
  await page.select('select[aria-label="Player"]', String(seat));
  await clickJoinButton(page, 'Join with mic');
  await page.waitForFunction(
    (live: string) =>
      document.querySelector('.join > span')?.textContent === live ||
      document.querySelector('[role="alert"]') !== null,
    { polling: 50, timeout: 30_000 },
    LIVE,
  );
  const status = await statusOf(page);
  if (status !== LIVE) {
    const alert = await page.$eval('[role="alert"]', (el) => el.textContent);
    throw new Error(`the seat did not go Live: ${status}, "${alert}"`);
  }
}

export async function leaveSeat(page: Page): Promise<void> {
  if ((await statusOf(page)) !== OFFLINE) await clickJoinButton(page, 'Leave');
}

declare global {
  interface Window {
    /** Set in the page by the rig: what it saw since the last join. */
    faultWatch: {
      captures: MediaStreamTrack[];
      liveUnconnected: number;
      alert: { at: number; alert: string; status: string } | null;
      /** Forgets the connections and counts before a join. */
      reset(): void;
      /** Stamps the next alert from now on; the alert of the last run shows until a join. */
      arm(): void;
    };
  }
}

/**
 * Runs in the page before its own scripts: keeps the capture tracks and peer connections it makes,
 * and stamps the first alert with the wall clock the moment it is drawn.
 */
function watchPage(): void {
  const captures: MediaStreamTrack[] = [];
  const connections: RTCPeerConnection[] = [];
  const getUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    const stream = await getUserMedia(constraints);
    captures.push(...stream.getTracks());
    return stream;
  };
  const Native = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Native {
    constructor(config?: RTCConfiguration) {
      super(config);
      connections.push(this);
    }
  };
  const watch: Window['faultWatch'] = {
    captures,
    liveUnconnected: 0,
    alert: null,
    reset() {
      connections.length = 0;
      watch.liveUnconnected = 0;
      armed = false;
    },
    arm() {
      watch.alert = null;
      armed = true;
    },
  };
  let armed = false;
  window.faultWatch = watch;
  let wasLive = false;
  new MutationObserver(() => {
    const status = document.querySelector('.join > span')?.textContent ?? '';
    const live = status.endsWith('Live');
    if (live && !wasLive && connections.some((pc) => pc.connectionState !== 'connected')) {
      watch.liveUnconnected += 1;
    }
    wasLive = live;
    const alert = document.querySelector('[role="alert"]')?.textContent ?? '';
    if (armed && alert && !watch.alert) watch.alert = { at: Date.now(), alert, status };
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

async function openLabPage(browser: Browser): Promise<Page> {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(watchPage);
  await page.goto(LAB_PAGE);
  await page.waitForSelector('.join');
  return page;
}

export interface FaultRig extends Rig {
  /** Joins, inflicts, waits for the message and restores, `times` times over. */
  repeat(fault: Fault, times: number): Promise<Outcome[]>;
  stop(): Promise<void>;
}

/** The lab and two lab browser pages in browsers of their own, with Chromium's fake microphone. */
export async function startFaultRig(): Promise<FaultRig> {
  const [lab, first, second] = await Promise.all([
    startLab(),
    launchChromium({ fakeMedia: true }),
    launchChromium({ fakeMedia: true }),
  ]);
  const rig: FaultRig = {
    lab,
    page: await openLabPage(first),
    other: await openLabPage(second),
    async repeat(fault, times) {
      const outcomes: Outcome[] = [];
      for (let k = 0; k < times; k++) {
        await rig.page.evaluate(() => window.faultWatch.reset());
        await joinSeat(rig.page);
        await rig.page.evaluate(() => window.faultWatch.arm());
        let struck = 0;
        try {
          struck = await fault.inflict(rig);
          await rig.page.waitForFunction(() => window.faultWatch.alert, {
            polling: 20,
            timeout: 60_000,
          });
        } finally {
          await fault.restore(rig);
        }
        const seen = await rig.page.evaluate(() => ({
          alert: window.faultWatch.alert!,
          captures: window.faultWatch.captures.map((track) => track.readyState),
          liveUnconnected: window.faultWatch.liveUnconnected,
        }));
        outcomes.push({
          ms: seen.alert.at - struck,
          alert: seen.alert.alert,
          status: seen.alert.status,
          captures: seen.captures,
          liveUnconnected: seen.liveUnconnected,
        });
      }
      return outcomes;
    },
    async stop() {
      await removeCut();
      await Promise.all([first.close(), second.close()]);
      await rig.lab.stop();
    },
  };
  return rig;
}

const signalLab = (rig: Rig, signal: NodeJS.Signals) => {
  process.kill(rig.lab.servers.livekit, signal);
  return Date.now();
};

export const FAULTS: readonly Fault[] = [
  {
    name: 'LiveKit server killed',
    message: MESSAGES.interrupted,
    goalMs: 1500,
    inflict: async (rig) => signalLab(rig, 'SIGKILL'),
    async restore(rig) {
      // The lab ends with either of its servers; a fresh one takes its place.
      await rig.lab.stop();
      rig.lab = await startLab();
    },
  },
  {
    name: 'LiveKit server frozen',
    message: MESSAGES.interrupted,
    goalMs: 6000,
    inflict: async (rig) => signalLab(rig, 'SIGSTOP'),
    async restore(rig) {
      process.kill(rig.lab.servers.livekit, 'SIGCONT');
    },
  },
  {
    name: "server's ports cut off on loopback",
    message: MESSAGES.interrupted,
    goalMs: 6000,
    unavailable: cutUnavailable,
    inflict: cutLab,
    restore: removeCut,
  },
  {
    name: 'same seat joined from a second page',
    message: MESSAGES.roomDisconnected,
    goalMs: 1500,
    async inflict(rig) {
      await rig.other.select('select[aria-label="Player"]', String(SEAT));
      const struck = Date.now();
      await clickJoinButton(rig.other, 'Join with mic');
      return struck;
    },
    async restore(rig) {
      await rig.other.waitForFunction(
        () => document.querySelector('.join button')?.textContent !== 'Cancel',
        { polling: 50, timeout: 30_000 },
      );
      await leaveSeat(rig.other);
    },
  },
  {
    name: 'microphone track ended',
    message: MESSAGES.microphoneGone,
    goalMs: 1500,
    // A real device cannot be unplugged on cue: the capture track is told it ended, as the
    // browser tells it when the device goes.
    inflict: (rig) =>
      rig.page.evaluate(() => {
        const at = Date.now();
        window.faultWatch.captures.at(-1)?.dispatchEvent(new Event('ended'));
        return at;
      }),
    async restore() {},
  },
];

export const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};

/** One line of figures for a fault: median and worst beside the goal, and how many met it. */
export function summary(fault: Fault, outcomes: Outcome[]): string {
  const times = outcomes.map((o) => o.ms);
  const met = times.filter((ms) => ms <= fault.goalMs).length;
  return `${fault.name}: median ${median(times)} ms, worst ${Math.max(...times)} ms, goal ${fault.goalMs} ms met ${met} of ${times.length}`;
}
