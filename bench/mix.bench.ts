// Run: npx vitest run --config bench/vitest.config.ts mix
//
// The cost of one mix() of the receive mixer with 21 feeds (eight seats in three rooms, seven others
// in each), in headless Chromium with real analyser, gain and panner nodes, against the floor of the
// 21 meter reads alone, in alternating rounds of one run.
import { resolve } from 'node:path';
import { it } from 'vitest';
import { launchChromium } from '../e2e/support/chromium';
import { bundle, servePage } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import { DEFAULT_SETTINGS } from '../e2e/support/voice';

it('mix() with 21 feeds', async () => {
  const served = await servePage(await bundle(resolve(ROOT, 'bench/mix-page.ts')));
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(served.url);
    const figures = await page.evaluate((s) => window.mixBench(s, 200, 25), DEFAULT_SETTINGS);
    console.log(
      [
        `mix() with ${figures.feeds} feeds, median of 25 rounds of 200 calls`,
        `mix()                 ${figures.mix.toFixed(1)} µs per call`,
        `meter reads alone     ${figures.floor.toFixed(1)} µs per call`,
        `ratio mix / floor     ${(figures.mix / figures.floor).toFixed(2)}`,
        'goal: under 1 ms per tick',
      ].join('\n'),
    );
  } finally {
    await browser.close();
    await served.close();
  }
});
