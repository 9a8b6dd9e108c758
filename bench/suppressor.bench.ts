// Run: npx vitest run --config bench/vitest.config.ts suppressor
//
// What Strong noise suppression costs, each beside Standard in the same run:
// - the sending graph's CPU: a voice-like input through the microphone level and the gate (the
//   production module text), with and without the RNNoise worklet in front, rendered offline in
//   headless Chromium in alternating rounds; milliseconds of rendering per 10 ms of audio, with
//   the cores idle and with every core but one kept busy by spinning workers, as a game would;
// - the delay it adds: synthesised speech (espeak-ng) through the worklet, the lag of the output's
//   best match with its input;
// - the document: the built ui/dist/index.html with and without the suppressor's three carried
//   elements, as is and Brotli-compressed as the executable carries it.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { it } from 'vitest';
import { launchChromium } from '../e2e/support/chromium';
import { bundle, servePage } from '../e2e/support/page';
import { ROOT } from '../e2e/support/paths';
import { spoken } from '../e2e/support/speech';
import { SUPPRESSOR_ELEMENT_IDS } from '../ui/src/voice/suppressor';

const SECONDS = 10;
const ROUNDS = 5;
const RATE = 48000;

/** A phrase after half a second of quiet, in which the suppressor settles. */
function speech(dir: string): Float32Array {
  const phrase = spoken('Contact left, moving up now, cover me.', join(dir, 'speech.wav'));
  const out = new Float32Array(phrase.length + RATE);
  out.set(phrase, RATE / 2);
  return out;
}

/** The lag in samples, from 0 to `most`, at which `output` matches `input` best. */
function lag(input: Float32Array, output: Float32Array, most: number): number {
  let best = 0;
  let bestScore = -Infinity;
  for (let d = 0; d <= most; d++) {
    let score = 0;
    for (let k = 0; k + d < output.length; k += 2) score += input[k] * output[k + d];
    if (score > bestScore) [best, bestScore] = [d, score];
  }
  return best;
}

function documentSizes() {
  const html = readFileSync(join(ROOT, 'ui/dist/index.html'), 'utf8');
  const without = Object.values(SUPPRESSOR_ELEMENT_IDS).reduce(
    (text, id) =>
      text.replace(new RegExp(`<script type="text/plain" id="${id}">[^<]*</script>\\s*`), ''),
    html,
  );
  const brotli = (text: string) =>
    brotliCompressSync(text, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  return { with: [html.length, brotli(html)], without: [without.length, brotli(without)] };
}

it('strong noise suppression against standard', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'halvane-suppressor-bench-'));
  const served = await servePage(await bundle(resolve(ROOT, 'bench/suppressor-page.ts')));
  const rendering = await servePage(await bundle(resolve(ROOT, 'e2e/support/suppressor-page.ts')));
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(served.url);
    const idle = await page.evaluate((s, r) => window.suppressorBench.cost(s, r), SECONDS, ROUNDS);
    const busy = availableParallelism() - 1;
    await page.evaluate((n) => window.suppressorBench.load(n), busy);
    const loaded = await page.evaluate(
      (s, r) => window.suppressorBench.cost(s, r),
      SECONDS,
      ROUNDS,
    );
    await page.evaluate(() => window.suppressorBench.idle());

    const input = speech(dir);
    const tab = await browser.newPage();
    await tab.goto(rendering.url);
    const encoded = Buffer.from(input.buffer).toString('base64');
    const out = Buffer.from(
      await tab.evaluate((m) => window.suppressor.render(m), encoded),
      'base64',
    );
    const output = new Float32Array(out.buffer, out.byteOffset, out.byteLength / 4);
    const delayMs = (lag(input, output, 0.05 * RATE) / RATE) * 1000;

    const sizes = documentSizes();
    const per10 = (perSecond: number) => `${(perSecond / 100).toFixed(3)} ms`;
    const row = (name: string, f: { standard: number; strong: number }) =>
      `  ${name.padEnd(34)} Standard ${per10(f.standard)}   Strong ${per10(f.strong)}   Strong adds ${per10(f.strong - f.standard)}   ratio ${(f.strong / f.standard).toFixed(2)}`;
    const kb = (n: number) => `${(n / 1000).toFixed(1)} kB`;
    console.log(
      [
        `sending graph (level and gate, with RNNoise in front for Strong), rendering per 10 ms of audio, median of ${ROUNDS} rounds of ${SECONDS} s:`,
        row('cores idle', idle),
        row(`${busy} of ${busy + 1} cores busy`, loaded),
        `delay RNNoise adds to speech: ${delayMs.toFixed(1)} ms`,
        `document: with the suppressor ${kb(sizes.with[0])} (Brotli ${kb(sizes.with[1])}), without ${kb(sizes.without[0])} (Brotli ${kb(sizes.without[1])}); the suppressor adds ${kb(sizes.with[0] - sizes.without[0])} (Brotli ${kb(sizes.with[1] - sizes.without[1])})`,
      ].join('\n'),
    );
  } finally {
    await browser.close();
    await served.close();
    await rendering.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
