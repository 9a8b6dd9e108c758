// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts echo
//
// Echo through the listener's speakers and microphone. Each listener plays on a PulseAudio null
// sink whose monitor is its own microphone; a talker publishes a speech-like signal and measures the mean
// power of what comes back from that listener, relative to what it sent. Listeners: the voice
// session (playback through its audio context) beside a plain livekit-client page that plays the
// remote track through its own element, each with the echo canceller on and, as the measure of the
// loop itself, off. In Debian's Chromium and in the desktop window's engine, the four listeners of
// one engine at the same time. Needs pulseaudio (apt-get install pulseaudio) and the built host.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { AccessToken } from 'livekit-server-sdk';
import type { Browser, Page } from 'puppeteer-core';
import { it } from 'vitest';
import { launchChromium } from '../e2e/support/chromium';
import { startDesktop, type Desktop } from '../e2e/support/desktop';
import { LAB_SERVER_URL, startLab, type Lab } from '../e2e/support/lab';
import { bundle, servePage } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import { DEFAULT_SETTINGS, newSessionId, seatAccess, sleep } from '../e2e/support/voice';
import type { SessionSettings } from '../ui/src/session/settings';
import { startPulse, type Pulse } from '../e2e/support/pulse';

/** Long enough for the cancellers to converge before the measured span begins. */
const SETTLE_MS = 8000;
const MEASURE_MS = 10_000;

/** Seat 0 holds the Shared Radio key, so its gate passes the microphone whole; everything at 100. */
const HOLDING: SessionSettings = {
  ...DEFAULT_SETTINGS,
  keys: { native1: 'Mouse4' },
  levels: { 0: 100, 1: 100, 2: 100, Ivo: 100, Nova: 100 },
};

type Path = 'session' | 'plain';
interface Listener {
  readonly path: Path;
  readonly cancel: boolean;
}
const LISTENERS: readonly Listener[] = [
  { path: 'session', cancel: true },
  { path: 'plain', cancel: true },
  { path: 'session', cancel: false },
  { path: 'plain', cancel: false },
];

async function token(lab: Lab, room: string, identity: string): Promise<string> {
  const grant = new AccessToken(lab.key, lab.secret, { identity, ttl: 600 });
  grant.addGrant({ room, roomJoin: true, canPublish: true, canSubscribe: true });
  return grant.toJwt();
}

/** An engine's page with the bench script in it, on its own loop; and how to end it. */
type Opened = { page: Page; close: () => Promise<unknown> };
/** `url` serves a page with the script; the desktop window keeps its own page and is given the script. */
type Engine = (env: Record<string, string>, script: string, url: string) => Promise<Opened>;

const ENGINES: Record<string, Engine> = {
  "Debian's Chromium": async (env, _, url) => {
    const browser: Browser = await launchChromium({
      env,
      audible: true,
      args: ['--use-fake-ui-for-media-stream'],
    });
    const page = await browser.newPage();
    await page.goto(url);
    return { page, close: () => browser.close() };
  },
  'desktop window': async (env, script) => {
    const desktop: Desktop = await startDesktop({ env });
    await desktop.page.waitForSelector('.lobby');
    await desktop.page.evaluate(script);
    return { page: desktop.page, close: () => desktop.stop() };
  },
};

async function connectPair(lab: Lab, talker: Page, listener: Page, { path, cancel }: Listener) {
  if (path === 'plain') {
    const room = `echo-${newSessionId()}`;
    await talker.evaluate(
      (u, t) => window.echo.talker(u, t),
      LAB_SERVER_URL,
      await token(lab, room, 'talker'),
    );
    await listener.evaluate(
      (u, t, c) => window.echo.plainListener(u, t, c),
      LAB_SERVER_URL,
      await token(lab, room, 'listener'),
      cancel,
    );
    return;
  }
  const session = newSessionId();
  // The talker is seat 1 on the Shared Radio; the listener, seat 0, hears it there and answers.
  const talking = talker.evaluate(
    (u, t) => window.echo.talker(u, t),
    LAB_SERVER_URL,
    await token(lab, `${session}-radio`, 'seat1'),
  );
  await listener.evaluate(
    (a, s, c) => window.echo.sessionListener(a, s, c),
    await seatAccess(lab, session, 0),
    HOLDING,
    cancel,
  );
  await talking;
}

const dbOf = (power: number) => 10 * Math.log10(power);
const db = (x: number) => (Number.isFinite(x) ? `${x.toFixed(1)} dB` : 'silence');

it('echo returned to the talker: voice session against a plain element', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'halvane-echo-'));
  const sinks = LISTENERS.map((_, n) => `loop${n}`);
  let pulse: Pulse | undefined;
  let lab: Lab | undefined;
  let talkers: Browser | undefined;
  const opened: Opened[] = [];
  const lines: string[] = [];
  try {
    pulse = await startPulse(sinks);
    lab = await startLab();
    const script = await bundle(resolve(ROOT, 'bench/echo-page.ts'));
    const served = await servePage(script);
    // The talkers play nothing anyone hears: no sound server for them.
    talkers = await launchChromium({
      env: { PULSE_SERVER: `unix:${join(scratch, 'none')}` },
    });
    for (const [engine, open] of Object.entries(ENGINES)) {
      const listeners = await Promise.all(
        sinks.map((sink) => open(pulse!.loop(sink), script, served.url)),
      );
      opened.push(...listeners);
      const talkerPages = await Promise.all(
        LISTENERS.map(async () => {
          const page = await talkers!.newPage();
          page.on('console', (m) => m.type() === 'error' && console.error(m.text()));
          await page.goto(served.url);
          return page;
        }),
      );
      for (const listener of listeners) {
        listener.page.on('console', (m) => m.type() === 'error' && console.error(m.text()));
      }
      await Promise.all(
        LISTENERS.map((l, n) => connectPair(lab!, talkerPages[n], listeners[n].page, l)),
      );
      await sleep(SETTLE_MS);
      const measure = () =>
        Promise.all([
          Promise.all(talkerPages.map((p) => p.evaluate(() => window.echo.levels()))),
          Promise.all(listeners.map((l) => l.page.evaluate(() => window.echo.listenerLevels()))),
        ]);
      await measure();
      await sleep(MEASURE_MS);
      const [levels, heard] = await measure();
      const echo = levels.map(({ sent, back }) => dbOf(back / sent));
      const local = heard.map(({ played, mic }) => dbOf(mic / played));
      lines.push(`${engine}: echo returned to the talker, relative to what it sent`);
      LISTENERS.forEach(({ path, cancel }, n) =>
        lines.push(
          `  ${path.padEnd(8)} canceller ${cancel ? 'on ' : 'off'}   back at the talker ${db(echo[n])}   microphone against playback ${db(local[n])}   (played ${db(dbOf(heard[n].played))} FS)`,
        ),
      );
      const removed = (path: Path) => {
        const [on, off] = [true, false].map(
          (c) => echo[LISTENERS.findIndex((l) => l.path === path && l.cancel === c)],
        );
        return off - on;
      };
      lines.push(
        `  removed by the canceller: session ${db(removed('session'))}, plain ${db(removed('plain'))}`,
      );
      await Promise.all(talkerPages.map((p) => p.close()));
      await Promise.all(listeners.map((l) => l.close()));
      opened.length = 0;
    }
    await served.close();
    console.log(lines.join('\n'));
  } finally {
    await Promise.all(opened.map((o) => o.close()));
    await talkers?.close();
    await lab?.stop();
    await pulse?.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});
