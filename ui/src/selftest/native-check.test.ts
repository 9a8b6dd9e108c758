// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Host } from '../host';
import { fakeHost } from '../testing/host';
import { nativeCheck } from './native-check';

// The route status texts a seat-0 window shows for each held talk key.
const ROUTE = { idle: 'Voice · Squad A', 1: 'TX · Shared Radio', 2: 'TX · All Players' };

interface WindowScript {
  /** Milliseconds from the join click to "Live"; never live when absent. */
  liveAfter?: number;
  /** An alert shown this long after the join click. */
  alert?: { after: number; text: string };
  /** Milliseconds from a key message to the route status showing it. */
  keyDelay?: number;
  joinBar?: boolean;
}

/** A stand-in for the drawn window: the join bar's text and button, the route status, an alert. */
function desktopWindow({ liveAfter, alert, keyDelay = 0, joinBar = true }: WindowScript = {}) {
  document.body.innerHTML = `${
    joinBar
      ? '<div class="join"><span>Desktop · Offline</span><button>Join with mic</button></div>'
      : ''
  }<p role="status" class="route">Mic off</p>`;
  const clicks: { at: number; button: string; flag: boolean | undefined }[] = [];
  const status = document.querySelector('.join span');
  const button = document.querySelector('.join button');
  const route = document.querySelector('.route')!;
  button?.addEventListener('click', () => {
    clicks.push({ at: Date.now(), button: button.textContent!, flag: window.__halvaneTestSource });
    if (button.textContent === 'Join with mic') {
      status!.textContent = 'Desktop · Joining';
      button.textContent = 'Cancel';
      if (liveAfter !== undefined)
        setTimeout(() => {
          status!.textContent = 'Desktop · Live';
          button.textContent = 'Leave';
          route.textContent = ROUTE.idle;
        }, liveAfter);
      if (alert)
        setTimeout(() => {
          status!.textContent = 'Desktop · Offline';
          button.textContent = 'Join with mic';
          document
            .querySelector('.join')!
            .insertAdjacentHTML('beforeend', `<p role="alert">${alert.text}</p>`);
        }, alert.after);
    } else {
      status!.textContent = 'Desktop · Offline';
      button.textContent = 'Join with mic';
      route.textContent = 'Mic off';
    }
  });
  /** What the host does with a key message: hold or release that talk key. */
  const key = (message: string) => {
    const [, n, down] = /^key([12])(down|up)$/.exec(message)!;
    const text = down === 'down' ? ROUTE[Number(n) as 1 | 2] : ROUTE.idle;
    setTimeout(() => (route.textContent = text), keyDelay);
  };
  return { clicks, key };
}

type Answer = (message: string) => unknown;

/** A host that runs the test and records every message with the fake clock's time. */
function testHost(answer: Answer = () => false, page?: ReturnType<typeof desktopWindow>) {
  const sent: { at: number; message: string }[] = [];
  const host = fakeHost({
    diagnostic: ({ message }: Record<string, unknown>) => {
      const text = message as string;
      sent.push({ at: Date.now(), message: text });
      if (text.startsWith('key')) page?.key(text);
      return text === 'start' ? true : answer(text);
    },
  });
  return { sent, messages: () => sent.map((entry) => entry.message), host: host.host };
}

const capability = (mic: boolean) => `secure=true mic=${mic} rtc=true`;

function platform({ mic = true }: { mic?: boolean } = {}) {
  vi.stubGlobal('isSecureContext', true);
  vi.stubGlobal('RTCPeerConnection', class {});
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: mic ? { getUserMedia: () => Promise.resolve() } : {},
  });
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  platform();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__halvaneTestSource;
  document.body.innerHTML = '';
});

/** Runs the check to its end on the fake clock. */
async function runCheck(host: Host): Promise<void> {
  let finished = false;
  const run = nativeCheck(host).then(() => (finished = true));
  for (let step = 0; step < 400 && !finished; step++) await vi.advanceTimersByTimeAsync(100);
  await run;
}

describe('a host that does not ask for a run', () => {
  const answers: [string, () => unknown][] = [
    ['false', () => false],
    ['a true-ish text', () => 'true'],
    ['a refusal', () => Promise.reject('no')],
  ];
  it.each(answers)('%s: one message, no flag, no click', async (_, answer) => {
    const page = desktopWindow({ liveAfter: 100 });
    const host = fakeHost({
      diagnostic: () => answer(),
    });
    await runCheck(host.host);
    expect(host.argsOf('diagnostic')).toEqual([{ message: 'start' }]);
    expect(window.__halvaneTestSource).toBeUndefined();
    expect(page.clicks).toEqual([]);
  });
});

describe('a full run', () => {
  it('joins with the tone, samples the route after each key, leaves, and reports done', async () => {
    const page = desktopWindow({ liveAfter: 1000, keyDelay: 800 });
    const { sent, messages, host } = testHost(() => false, page);
    await runCheck(host);

    expect(messages()).toEqual([
      'start',
      capability(true),
      'sample Voice · Squad A',
      'key1down',
      'sample TX · Shared Radio',
      'key1up',
      'sample Voice · Squad A',
      'key2down',
      'sample TX · All Players',
      'key2up',
      'sample Voice · Squad A',
      'done',
    ]);
    expect(page.clicks.map(({ button, flag }) => [button, flag])).toEqual([
      ['Join with mic', true],
      ['Leave', true],
    ]);
    expect(window.__halvaneTestSource).toBe(true);

    const at = (message: string, from = 0) =>
      sent.find((e, i) => i >= from && e.message === message)!.at;
    const [join, leave] = page.clicks.map((click) => click.at);
    expect(join - at(capability(true))).toBe(300);
    // Live at join + 1000, seen by the poll that follows it (polls every 150 ms from the join).
    expect(at('sample Voice · Squad A') - join).toBe(1050 + 3000);
    const keyIndex = sent.findIndex((e) => e.message === 'key1down');
    for (let i = keyIndex; i < sent.length - 1; i += 2) {
      expect(sent[i + 1].at - sent[i].at).toBe(1700);
    }
    expect(leave - sent[sent.length - 2].at).toBe(500);
    expect(at('done') - leave).toBe(250);
  });

  it('waits for each answer before going on', async () => {
    const page = desktopWindow({ liveAfter: 0 });
    // Every report after "start" is answered 400 ms late.
    const { sent, host } = testHost(
      () => new Promise((resolve) => setTimeout(() => resolve(false), 400)),
      page,
    );
    await runCheck(host);
    const gaps = sent.slice(1).map((entry, i) => entry.at - sent[i].at);
    // capability, then 300 + first poll, 3000, and 1700 or the 400 ms answer before each next message.
    expect(gaps).toEqual([
      0,
      400 + 300 + 150 + 3000,
      400,
      400 + 1700,
      400,
      400 + 1700,
      400,
      400 + 1700,
      400,
      400 + 1700,
      400 + 500 + 250,
    ]);
  });
});

describe('failures end the run with one report', () => {
  it('no microphone capture: reported before anything is touched', async () => {
    platform({ mic: false });
    const page = desktopWindow({ liveAfter: 100 });
    const { messages, host } = testHost(() => false, page);
    await runCheck(host);
    expect(messages()).toEqual(['start', capability(false), 'failed missing microphone API']);
    expect(window.__halvaneTestSource).toBeUndefined();
    expect(page.clicks).toEqual([]);
  });

  it('an alert during the join: its text', async () => {
    const page = desktopWindow({ alert: { after: 700, text: 'Seat unavailable' } });
    const { sent, messages, host } = testHost(() => false, page);
    await runCheck(host);
    expect(messages()).toEqual(['start', capability(true), 'failed Seat unavailable']);
    expect(sent[2].at - page.clicks[0].at).toBe(750);
  });

  it('never live: "Timeout" after 120 polls of 150 ms', async () => {
    const page = desktopWindow();
    const { sent, messages, host } = testHost(() => false, page);
    await runCheck(host);
    expect(messages()).toEqual(['start', capability(true), 'failed Timeout']);
    expect(sent[2].at - page.clicks[0].at).toBe(120 * 150);
  });

  it('no join bar: the runtime describes the failed click', async () => {
    desktopWindow({ joinBar: false });
    const { messages, host } = testHost();
    await runCheck(host);
    let described = '';
    try {
      (document.querySelector('.join button') as HTMLElement | null)!.click();
    } catch (error) {
      described = (error as Error).message;
    }
    expect(described).not.toBe('');
    expect(messages()).toEqual(['start', capability(true), `failed ${described}`]);
  });

  const refusals: [string, string, string[]][] = [
    ['key2down', 'sample Voice · Squad A', ['Join with mic']],
    ['done', 'sample Voice · Squad A', ['Join with mic', 'Leave']],
  ];
  it.each(refusals)(
    'a refused "%s": "failed" with the refusal, then nothing',
    async (refused, before, clicks) => {
      const page = desktopWindow({ liveAfter: 0 });
      const { messages, host } = testHost(
        (message) => (message === refused ? Promise.reject('Not now') : false),
        page,
      );
      await runCheck(host);
      expect(messages().slice(-3)).toEqual([before, refused, 'failed Not now']);
      expect(page.clicks.map((click) => click.button)).toEqual(clicks);
    },
  );

  it('a refused "failed" report: the run ends quietly', async () => {
    const page = desktopWindow({ alert: { after: 0, text: 'Enter a display name first.' } });
    const { messages, host } = testHost(
      (message) => (message.startsWith('failed') ? Promise.reject(new Error('down')) : false),
      page,
    );
    await expect(runCheck(host)).resolves.toBeUndefined();
    expect(messages()).toEqual(['start', capability(true), 'failed Enter a display name first.']);
  });
});
