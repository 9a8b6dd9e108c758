// Browser entry of the suppressor benchmark: the sending graph's cost, rendered offline, with and
// without the strong suppressor in front of the microphone level and the gate, in alternating
// rounds; optionally with every other core kept busy, as a game would.
import { GATE_SOURCE } from '../ui/src/voice/gate';
import { addSuppressor } from '../ui/src/voice/suppressor';

export interface SuppressorBench {
  /** Milliseconds of rendering per second of audio, median of `rounds` each way. */
  cost(seconds: number, rounds: number): Promise<{ standard: number; strong: number }>;
  /** Keeps `n` workers spinning until `idle()`. */
  load(n: number): void;
  idle(): void;
}

declare global {
  interface Window {
    suppressorBench: SuppressorBench;
  }
}

const RATE = 48000;
/** The worklet compiles its WebAssembly after it is made; the timed rendering starts after that. */
const SETTLE_MS = 1000;

async function render(seconds: number, strong: boolean): Promise<number> {
  const ctx = new OfflineAudioContext(1, seconds * RATE, RATE);
  const address = URL.createObjectURL(new Blob([GATE_SOURCE], { type: 'text/javascript' }));
  await ctx.audioWorklet.addModule(address);
  URL.revokeObjectURL(address);
  // A voice-like input: a tone with noise under it, loud enough that the squad route stays open.
  const buffer = ctx.createBuffer(1, seconds * RATE, RATE);
  const samples = buffer.getChannelData(0);
  for (let k = 0; k < samples.length; k++)
    samples[k] = 0.2 * Math.sin((2 * Math.PI * 220 * k) / RATE) + 0.02 * (Math.random() * 2 - 1);
  const source = new AudioBufferSourceNode(ctx, { buffer });
  const level = new GainNode(ctx);
  const gate = new AudioWorkletNode(ctx, 'halvane-gate', {
    numberOfInputs: 1,
    numberOfOutputs: 3,
    outputChannelCount: [1, 1, 1],
    channelCount: 1,
    channelCountMode: 'explicit',
  });
  gate.port.postMessage({ route: 0 });
  if (strong) source.connect(await addSuppressor(ctx)).connect(level);
  else source.connect(level);
  level.connect(gate).connect(ctx.destination);
  source.start();
  let started = 0;
  void ctx.suspend(128 / RATE).then(() =>
    setTimeout(() => {
      started = performance.now();
      void ctx.resume();
    }, SETTLE_MS),
  );
  await ctx.startRendering();
  return (performance.now() - started) / seconds;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];

const SPIN = `onmessage = () => { for (;;) {} };`;
let workers: Worker[] = [];

window.suppressorBench = {
  async cost(seconds, rounds) {
    const standard: number[] = [];
    const strong: number[] = [];
    for (let r = 0; r < rounds; r++) {
      standard.push(await render(seconds, false));
      strong.push(await render(seconds, true));
    }
    return { standard: median(standard), strong: median(strong) };
  },
  load(n) {
    const address = URL.createObjectURL(new Blob([SPIN], { type: 'text/javascript' }));
    workers = Array.from({ length: n }, () => {
      const worker = new Worker(address);
      worker.postMessage(0);
      return worker;
    });
  },
  idle() {
    workers.forEach((worker) => worker.terminate());
    workers = [];
  },
};
