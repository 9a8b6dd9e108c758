// The desktop host's self-test: when the host asks for a run, join with a test tone, let the host work
// the two talk keys, sample the route status after each, leave, and report every step through
// `diagnostic`. It touches only the document, as a person at the window would.
import type { Host } from '../host';
import { messageOf } from '../message';

const BEFORE_JOIN_MS = 300;
const POLL_MS = 150;
const POLLS = 120;
const FIRST_SAMPLE_MS = 3000;
const KEY_SAMPLE_MS = 1700;
const BEFORE_LEAVE_MS = 500;
const BEFORE_DONE_MS = 250;

const KEY_STEPS = ['key1down', 'key1up', 'key2down', 'key2up'] as const;

/** Reports one step to the host. */
type Send = (message: string) => Promise<boolean>;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function capabilities() {
  return {
    secure: window.isSecureContext === true,
    mic: typeof navigator.mediaDevices?.getUserMedia === 'function',
    rtc: typeof RTCPeerConnection === 'function',
  };
}

/** Clicks the join bar's first button; without a join bar the runtime's own error ends the run. */
function clickJoinButton(): void {
  document.querySelector<HTMLElement>('.join button')!.click();
}

function isLive(): boolean {
  return document.querySelector('.join span')?.textContent?.includes('Live') ?? false;
}

function alertText(): string {
  return document.querySelector('[role="alert"]')?.textContent?.trim() ?? '';
}

function sample(send: Send): Promise<boolean> {
  return send(`sample ${document.querySelector('.route')!.textContent}`);
}

async function untilLive(): Promise<void> {
  for (let poll = 0; poll < POLLS; poll++) {
    await wait(POLL_MS);
    const alert = alertText();
    if (alert) throw new Error(alert);
    if (isLive()) return;
  }
  throw new Error('Timeout');
}

async function run(send: Send): Promise<void> {
  const { secure, mic, rtc } = capabilities();
  await send(`secure=${secure} mic=${mic} rtc=${rtc}`);
  if (!mic) throw new Error('missing microphone API');
  window.__halvaneTestSource = true;
  await wait(BEFORE_JOIN_MS);
  clickJoinButton();
  await untilLive();
  await wait(FIRST_SAMPLE_MS);
  await sample(send);
  for (const step of KEY_STEPS) {
    await send(step);
    await wait(KEY_SAMPLE_MS);
    await sample(send);
  }
  await wait(BEFORE_LEAVE_MS);
  clickJoinButton();
  await wait(BEFORE_DONE_MS);
  await send('done');
}

/** Runs once per window, in desktop mode; does nothing unless the host answers "start" with true. */
export async function nativeCheck(host: Host): Promise<void> {
  const send: Send = (message) => host.invoke('diagnostic', { message });
  const answer = await send('start').catch(() => false);
  if (!answer) return;
  try {
    await run(send);
  } catch (failure) {
    await send(`failed ${messageOf(failure)}`).catch(() => {});
  }
}
