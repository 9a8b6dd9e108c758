// Run: npx vitest run --config bench/vitest.config.ts gate
//
// The transmit gate's per-block cost, from the module text of the minified production build, in Node
// and in headless Chromium. In Chromium it runs on the page's main thread, not in an audio worklet
// scope: the same code on the same engine, without the render thread's scheduling. Each case runs a
// million 128-sample blocks in rounds alternating with the floor, a plain loop that copies 128
// floats and sums their squares, so both are measured side by side in one run.
import { it } from 'vitest';
import { launchChromium } from '../e2e/support/chromium';
import { productionGateSource } from '../ui/build/production-gate';

interface Figures {
  /** Median nanoseconds per block over the rounds, by case. */
  perBlock: Record<string, number>;
}

/** Self-contained: it is also handed to the page as text. */
function measure(source: string, blocksPerCase: number, rounds: number): Figures {
  const FRAMES = 128;
  const RATE = 48000;
  let posted = 0;
  class AudioWorkletProcessor {
    port: { onmessage: ((event: { data: unknown }) => void) | null; postMessage(m: unknown): void };
    constructor() {
      this.port = { onmessage: null, postMessage: () => void (posted += 1) };
    }
  }
  type Processor = AudioWorkletProcessor & {
    process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean;
  };
  let Gate: (new () => Processor) | undefined;
  // The worklet scope's clock is a free name in the module text; here it is a variable we set.
  const setTime = new Function(
    'AudioWorkletProcessor',
    'registerProcessor',
    `let currentTime = 0;\n${source}\nreturn (t) => { currentTime = t; };`,
  )(AudioWorkletProcessor, (_: string, processor: new () => Processor) => {
    Gate = processor;
  }) as (t: number) => void;
  if (!Gate) throw new Error('the module registered no processor');

  const input = new Float32Array(FRAMES).map(
    (_, i) => 0.2 * Math.sin((2 * Math.PI * 600 * i) / RATE),
  );
  const inputs = [[input]];
  const perRound = Math.floor(blocksPerCase / rounds);
  // Messages arrive every 100 ms, about every 37 blocks.
  const every = Math.round((0.1 * RATE) / FRAMES);

  const gates: Record<
    string,
    { gate: Processor; outputs: Float32Array[][]; route: number; block: number }
  > = {};
  for (const [name, route] of [
    ['gate, route 0 speaking', 0],
    ['gate, route 1 held', 1],
  ] as const) {
    const gate = new Gate();
    gates[name] = {
      gate,
      outputs: [0, 1, 2].map(() => [new Float32Array(FRAMES)]),
      route,
      block: 0,
    };
  }

  const runGate = (name: string) => {
    const g = gates[name];
    for (let b = 0; b < perRound; b++, g.block++) {
      setTime((g.block * FRAMES) / RATE);
      if (g.block % every === 0) {
        // Route 1 would reach the 60 s limit; a release now and then starts a new run.
        if (g.route > 0 && g.block % (every * 500) === 0)
          g.gate.port.onmessage!({ data: { route: -1 } });
        g.gate.port.onmessage!({ data: { route: g.route } });
      }
      g.gate.process(inputs, g.outputs);
    }
  };
  const floorOut = new Float32Array(FRAMES);
  let sink = 0;
  const runFloor = () => {
    for (let b = 0; b < perRound; b++) {
      let sum = 0;
      for (let i = 0; i < FRAMES; i++) {
        const s = input[i];
        floorOut[i] = s;
        sum += s * s;
      }
      sink += sum;
    }
  };

  const cases: Record<string, () => void> = { floor: runFloor };
  for (const name of Object.keys(gates)) cases[name] = () => runGate(name);
  const times: Record<string, number[]> = {};
  for (const name of Object.keys(cases)) times[name] = [];
  for (let round = -1; round < rounds; round++) {
    for (const [name, run] of Object.entries(cases)) {
      const start = performance.now();
      run();
      const ns = ((performance.now() - start) * 1e6) / perRound;
      if (round >= 0) times[name].push(ns);
    }
  }
  if (!(sink > 0) || posted === 0) throw new Error('the work was optimised away');
  const perBlock: Record<string, number> = {};
  for (const [name, list] of Object.entries(times)) {
    list.sort((a, b) => a - b);
    perBlock[name] = list[Math.floor(list.length / 2)];
  }
  return { perBlock };
}

const BLOCKS = 1_000_000;
const ROUNDS = 20;
const QUANTUM_NS = (128 / 48000) * 1e9;

function report(where: string, { perBlock }: Figures): string {
  const floor = perBlock.floor;
  const rows = Object.entries(perBlock).map(
    ([name, ns]) =>
      `  ${name.padEnd(24)} ${ns.toFixed(1).padStart(8)} ns/block` +
      `  ${(ns / QUANTUM_NS).toExponential(2)} of the 2.67 ms quantum` +
      `  ${(ns / floor).toFixed(2)}x the floor`,
  );
  return [`${where}: ${BLOCKS} blocks per case, median of ${ROUNDS} rounds`, ...rows].join('\n');
}

it('gate per block, Node and Chromium', async () => {
  const source = await productionGateSource();
  const lines = [report(`Node ${process.version}`, measure(source, BLOCKS, ROUNDS))];
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    const figures = await page.evaluate(measure, source, BLOCKS, ROUNDS);
    lines.push(report(`Chromium ${await browser.version()} (page main thread)`, figures));
  } finally {
    await browser.close();
  }
  console.log(lines.join('\n\n'));
});
