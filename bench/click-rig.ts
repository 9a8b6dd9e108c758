// What the click-train benchmarks run in: the lab, the latency page served, a PulseAudio null sink
// the browser plays into as on a desktop, and one Chromium with the desktop host's audio buffer.
import { resolve } from 'node:path';
import type { Browser } from 'puppeteer-core';
import { launchChromium } from '../e2e/support/chromium';
import { startLab, type Lab } from '../e2e/support/lab';
import { bundle, servePage, type ServedPage } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import { startPulse } from '../e2e/support/pulse';

const SINK = 'desktop';
/** The output buffer the desktop host sets for its own engine (host/app/engine_environment.cpp). */
const HOST_ENGINE_FLAGS = ['--audio-buffer-size=256'];

export async function withClickRig<T>(
  work: (lab: Lab, served: ServedPage, browser: Browser) => Promise<T>,
): Promise<T> {
  const lab = await startLab();
  const served = await servePage(await bundle(resolve(ROOT, 'bench/latency-page.ts')));
  const pulse = await startPulse([SINK]);
  Object.assign(process.env, pulse.loop(SINK));
  const browser = await launchChromium({ fakeMedia: true, args: HOST_ENGINE_FLAGS });
  try {
    return await work(lab, served, browser);
  } finally {
    await browser.close();
    for (const name of Object.keys(pulse.loop(SINK))) delete process.env[name];
    await pulse.stop();
    await served.close();
    await lab.stop();
  }
}
