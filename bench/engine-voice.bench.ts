// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts engine-voice
//
// Mouth to ear in an end-to-end encrypted session between two windows of the desktop host's own
// engine, on each Qt runtime in one run: the current one (tools/qt), then Debian's Qt. The windows
// are halvane-blank-page, set up as the host sets up its engine (same flags, same audio buffer),
// showing the click-train page of latency-page.ts: seat 0 sends a click every 0.5 s through the
// voice session, seat 2 stamps each onset after its receive feed. Both play into a PulseAudio null
// sink, as on a desktop. Prints p50 and p95 per runtime and the ratio current / fallback.
// Goal: the current runtime's p95 lower than the fallback's.
import { randomBytes } from 'node:crypto';
import { resolve } from 'node:path';
import { it } from 'vitest';
import { startLab } from '../e2e/support/lab';
import { bundle, servePage } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import { startPulse } from '../e2e/support/pulse';
import { FAKE_MEDIA_FLAGS } from '../e2e/support/test-host';
import { DEFAULT_SETTINGS, newSessionId, seatAccess, sleep } from '../e2e/support/voice';
import { latencies, percentile } from './clicks';
import { startBlankPage } from './plain-voice';

const SINK = 'desktop';
const SECONDS = 40;

it('mouth to ear between windows of the desktop engine, encrypted, on each Qt runtime', async () => {
  const lab = await startLab();
  const served = await servePage(await bundle(resolve(ROOT, 'bench/latency-page.ts')));
  const pulse = await startPulse([SINK]);
  Object.assign(process.env, pulse.loop(SINK));
  const chosen = process.env.HALVANE_QT_RUNTIME;
  const measured: Record<string, number[]> = {};
  try {
    for (const runtime of ['', 'system']) {
      process.env.HALVANE_QT_RUNTIME = runtime;
      const windows = await Promise.all(
        [0, 1].map(() => startBlankPage({ QTWEBENGINE_CHROMIUM_FLAGS: FAKE_MEDIA_FLAGS })),
      );
      try {
        const [sender, receiver] = windows.map((w) => w.page);
        await Promise.all([sender!.goto(served.url), receiver!.goto(served.url)]);
        const session = newSessionId();
        const key = [...randomBytes(32)];
        const wire = async (id: number) => ({ ...(await seatAccess(lab, session, id)), key });
        await sender!.evaluate(
          (a, s) => window.bench.sessionSender(a, s),
          await wire(0),
          DEFAULT_SETTINGS,
        );
        await receiver!.evaluate(
          (a, s) => window.bench.sessionReceiver(a, s, 'Ivo'),
          await wire(2),
          DEFAULT_SETTINGS,
        );
        await sleep(3000);
        await Promise.all([sender!, receiver!].map((p) => p.evaluate(() => window.bench.reset())));
        await sleep(SECONDS * 1000);
        const [sent, heard] = await Promise.all(
          [sender!, receiver!].map((p) => p.evaluate(() => window.bench.stamps())),
        );
        const ms = latencies(sent!.sent, heard!.heard);
        measured[runtime] = ms;
        console.log(
          `${runtime === 'system' ? "Debian's Qt (fallback)" : 'current Qt runtime'}: ${ms.length}/${sent!.sent.length} clicks heard   p50 ${percentile(ms, 50).toFixed(1)} ms   p95 ${percentile(ms, 95).toFixed(1)} ms`,
        );
      } finally {
        for (const w of windows) {
          w.browser.disconnect();
          await w.run.stop();
        }
      }
    }
    const ratio = (p: number) => percentile(measured['']!, p) / percentile(measured.system!, p);
    console.log(
      `mouth to ear, encrypted, ${SECONDS} s of clicks every 0.5 s: current / fallback   p50 ${ratio(50).toFixed(2)}   p95 ${ratio(95).toFixed(2)} (goal: p95 below 1)`,
    );
  } finally {
    for (const name of Object.keys(pulse.loop(SINK))) delete process.env[name];
    if (chosen === undefined) delete process.env.HALVANE_QT_RUNTIME;
    else process.env.HALVANE_QT_RUNTIME = chosen;
    await pulse.stop();
    await served.close();
    await lab.stop();
  }
});
