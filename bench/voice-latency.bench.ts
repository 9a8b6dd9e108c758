// Run: npx vitest run --config bench/vitest.config.ts voice-latency
//
// Mouth to ear on loopback through the lab's LiveKit server: a click train goes in where the sender's
// microphone would be, and the receiver stamps each onset it hears. The voice session (seat 0 to
// seat 2 on the squad channel, through the transmit gate and the receive mixer's feed) and plain
// livekit-client pages (the same clicks published and received directly) run at the same time in one
// browser, so both see the same machine. A third pair of plain pages sends its clicks through one
// more audio context first, the one round trip through Web Audio that the gate costs on the way out.
// A fourth pair is the voice session again, its sender with Strong noise suppression (RNNoise in
// front of the gate), in a session of its own.
// The browser runs with the output buffer that the desktop host sets for its engine and plays into
// a PulseAudio null sink, as on a desktop. Prints p50 and p95 in ms of each, and the ratios of the
// session to the plain pages.
import { AccessToken } from 'livekit-server-sdk';
import type { Page } from 'puppeteer-core';
import { it } from 'vitest';
import { LAB_SERVER_URL, type Lab } from '../e2e/support/lab';
import { DEFAULT_SETTINGS, newSessionId, seatAccess, sleep } from '../e2e/support/voice';
import { withClickRig } from './click-rig';
import { latencies, percentile } from './clicks';

const SECONDS = 60;

async function plainToken(lab: Lab, room: string, identity: string): Promise<string> {
  const token = new AccessToken(lab.key, lab.secret, { identity, ttl: 600 });
  token.addGrant({ room, roomJoin: true, canPublish: true, canSubscribe: true });
  return token.toJwt();
}

it('mouth to ear: voice session against plain livekit-client', async () => {
  await withClickRig(async (lab, served, browser) => {
    const open = async () => {
      const page = await browser.newPage();
      page.on('console', (m) => m.text().startsWith('session failed') && console.error(m.text()));
      await page.goto(served.url);
      return page;
    };
    const pages = await Promise.all([0, 1, 2, 3, 4, 5, 6, 7].map(open));
    const [sessionTx, sessionRx, plainTx, plainRx, hopTx, hopRx, strongTx, strongRx] = pages;
    const settings = DEFAULT_SETTINGS;
    for (const [sender, receiver, suppression] of [
      [sessionTx, sessionRx, 'Standard'],
      [strongTx, strongRx, 'Strong'],
    ] as const) {
      const session = newSessionId();
      const tx = { ...(await seatAccess(lab, session, 0)), key: null };
      const rx = { ...(await seatAccess(lab, session, 2)), key: null };
      await sender.evaluate(
        (a, s, x) => window.bench.sessionSender(a, s, x),
        tx,
        settings,
        suppression,
      );
      await receiver.evaluate((a, s) => window.bench.sessionReceiver(a, s, 'Ivo'), rx, settings);
    }
    const session = newSessionId();
    for (const [sender, receiver, hop] of [
      [plainTx, plainRx, false],
      [hopTx, hopRx, true],
    ] as const) {
      const room = `bench-${hop ? 'hop' : 'plain'}-${session}`;
      const txToken = await plainToken(lab, room, 'sender');
      const rxToken = await plainToken(lab, room, 'receiver');
      await sender.evaluate(
        (u, t, h) => window.bench.plainSender(u, t, h),
        LAB_SERVER_URL,
        txToken,
        hop,
      );
      await receiver.evaluate((u, t) => window.bench.plainReceiver(u, t), LAB_SERVER_URL, rxToken);
    }

    // Let the jitter buffers settle before counting.
    await sleep(3000);
    await Promise.all(pages.map((p) => p.evaluate(() => window.bench.reset())));
    await sleep(SECONDS * 1000);
    const stamps = (p: Page) => p.evaluate(() => window.bench.stamps());
    const [st, sr, pt, pr, ht, hr, xt, xr] = await Promise.all(pages.map(stamps));
    const figures = {
      session: latencies(st.sent, sr.heard),
      plain: latencies(pt.sent, pr.heard),
      hop: latencies(ht.sent, hr.heard),
      strong: latencies(xt.sent, xr.heard),
    };
    const row = (name: string, values: number[], clicks: number) =>
      `${name.padEnd(28)} ${values.length}/${clicks} clicks heard   p50 ${percentile(values, 50).toFixed(1)} ms   p95 ${percentile(values, 95).toFixed(1)} ms`;
    const ratio = (p: number, to = figures.plain) =>
      percentile(figures.session, p) / percentile(to, p);
    console.log(
      [
        `mouth to ear on loopback, ${SECONDS} s of clicks every 0.5 s, side by side`,
        row('voice session', figures.session, st.sent.length),
        row('plain livekit-client', figures.plain, pt.sent.length),
        row('plain, one more context', figures.hop, ht.sent.length),
        row('voice session, Strong', figures.strong, xt.sent.length),
        `ratio session / plain        p50 ${ratio(50).toFixed(3)}   p95 ${ratio(95).toFixed(3)}`,
        `ratio session / one more     p50 ${ratio(50, figures.hop).toFixed(3)}   p95 ${ratio(95, figures.hop).toFixed(3)}`,
        `ratio Strong / Standard      p50 ${(percentile(figures.strong, 50) / percentile(figures.session, 50)).toFixed(3)}   p95 ${(percentile(figures.strong, 95) / percentile(figures.session, 95)).toFixed(3)}   Strong adds p50 ${(percentile(figures.strong, 50) - percentile(figures.session, 50)).toFixed(1)} ms`,
        'goal: ratio at most 1.1, p95 at most 100 ms',
      ].join('\n'),
    );
  });
});
