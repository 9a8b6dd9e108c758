// The transmit gate's module text, as the production build leaves it, in a real AudioContext of
// headless Chromium: a 600 Hz tone through a gain of 0.2, or silence, into the gate; a second worklet
// adds up the power on each of the gate's three outputs.
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './support/chromium';
import { productionGateSource } from '../ui/build/production-gate';
import { servePage, type ServedPage } from './support/page';

/**
 * Sums the squared samples of each of its three inputs, and notes which input carried each block
 * as runs of [input or -1, blocks], until asked; then answers and starts over.
 */
const PROBE_SOURCE = `
class Probe extends AudioWorkletProcessor {
  constructor() {
    super();
    this.energy = [0, 0, 0];
    this.blocks = 0;
    this.runs = [];
    this.port.onmessage = () => {
      this.port.postMessage({ energy: this.energy, blocks: this.blocks, runs: this.runs });
      this.energy = [0, 0, 0];
      this.blocks = 0;
      this.runs = [];
    };
  }
  process(inputs) {
    let carrying = -1;
    for (let n = 0; n < 3; n++) {
      const channel = inputs[n][0];
      let sum = 0;
      if (channel) for (let i = 0; i < channel.length; i++) sum += channel[i] * channel[i];
      this.energy[n] += sum;
      if (sum > 0) carrying = n;
    }
    const last = this.runs[this.runs.length - 1];
    if (last && last[0] === carrying) last[1] += 1;
    else this.runs.push([carrying, 1]);
    this.blocks += 1;
    return true;
  }
}
registerProcessor('probe', Probe);
`;

interface Reading {
  energy: [number, number, number];
  blocks: number;
  /** Which output carried each block, as runs of [output or -1, blocks]. */
  runs: [number, number][];
}

/** A message to the gate `at` ms after the first, renewed every 100 ms (as its route alone) unless `renew` is false. */
interface Step {
  at: number;
  message: { route: number; tail?: number };
  renew?: boolean;
}

type Source = 'tone' | 'silence' | 'none';

interface Rig {
  /** A fresh gate node with its probe; earlier gates are disconnected. */
  reset(): void;
  feed(source: Source): void;
  /** Sends `route` now and then every 100 ms, or stops sending when null. */
  sendEvery100ms(route: number | null): void;
  /** The power on each output over the next `ms` milliseconds. */
  measure(ms: number): Promise<Reading>;
  /** Posts the steps to the gate and measures each output from the first step for `ms` milliseconds. */
  play(steps: Step[], ms: number): Promise<Reading>;
  messages(): unknown[];
}

declare global {
  interface Window {
    gateRig: Rig;
  }
}

async function installRig(page: Page, gateSource: string): Promise<void> {
  await page.evaluate(
    async (gateSource, probeSource) => {
      const ctx = new AudioContext({ sampleRate: 48000 });
      await ctx.resume();
      for (const text of [gateSource, probeSource]) {
        const address = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
        try {
          await ctx.audioWorklet.addModule(address);
        } finally {
          URL.revokeObjectURL(address);
        }
      }
      const oscillator = new OscillatorNode(ctx, { frequency: 600 });
      const toneLevel = new GainNode(ctx, { gain: 0.2 });
      oscillator.connect(toneLevel);
      oscillator.start();
      const silence = new ConstantSourceNode(ctx, { offset: 0 });
      silence.start();

      let gate: AudioWorkletNode | null = null;
      let probe: AudioWorkletNode | null = null;
      let messages: unknown[] = [];
      let timer: ReturnType<typeof setInterval> | undefined;
      const rig: Rig = {
        reset() {
          rig.sendEvery100ms(null);
          toneLevel.disconnect();
          silence.disconnect();
          gate?.disconnect();
          probe?.disconnect();
          gate = new AudioWorkletNode(ctx, 'halvane-gate', {
            numberOfInputs: 1,
            numberOfOutputs: 3,
            outputChannelCount: [1, 1, 1],
            channelCount: 1,
            channelCountMode: 'explicit',
          });
          messages = [];
          const log = messages;
          gate.port.onmessage = ({ data }) => log.push(data);
          probe = new AudioWorkletNode(ctx, 'probe', {
            numberOfInputs: 3,
            numberOfOutputs: 1,
            channelCount: 1,
            channelCountMode: 'explicit',
          });
          for (let n = 0; n < 3; n++) gate.connect(probe, n, n);
          probe.connect(ctx.destination);
        },
        feed(source) {
          toneLevel.disconnect();
          silence.disconnect();
          if (source === 'tone') toneLevel.connect(gate!);
          if (source === 'silence') silence.connect(gate!);
        },
        sendEvery100ms(route) {
          clearInterval(timer);
          if (route === null) return;
          const send = () => gate!.port.postMessage({ route });
          send();
          timer = setInterval(send, 100);
        },
        measure(ms) {
          const port = probe!.port;
          return new Promise((resolve) => {
            port.onmessage = () => {
              setTimeout(() => {
                port.onmessage = ({ data }) => resolve(data as Reading);
                port.postMessage('read');
              }, ms);
            };
            port.postMessage('read');
          });
        },
        play(steps, ms) {
          rig.sendEvery100ms(null);
          const port = probe!.port;
          return new Promise((resolve) => {
            port.onmessage = () => {
              for (const { at, message, renew = true } of steps) {
                setTimeout(() => {
                  clearInterval(timer);
                  // The first step and the probe's count start in the same task.
                  if (at === 0) port.postMessage('read');
                  gate!.port.postMessage(message);
                  if (renew)
                    timer = setInterval(
                      () => gate!.port.postMessage({ route: message.route }),
                      100,
                    );
                }, at);
              }
              port.onmessage = () => {
                setTimeout(() => {
                  port.onmessage = ({ data }) => {
                    clearInterval(timer);
                    resolve(data as Reading);
                  };
                  port.postMessage('read');
                }, ms);
              };
            };
            port.postMessage('read');
          });
        },
        messages: () => [...messages],
      };
      window.gateRig = rig;
    },
    gateSource,
    PROBE_SOURCE,
  );
}

let served: ServedPage;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  const gateSource = await productionGateSource();
  served = await servePage('');
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(served.url);
  await installRig(page, gateSource);
});

afterAll(async () => {
  await browser?.close();
  await served?.close();
});

const rig = {
  reset: () => page.evaluate(() => window.gateRig.reset()),
  feed: (source: Source) => page.evaluate((s) => window.gateRig.feed(s), source),
  send: (route: number | null) => page.evaluate((r) => window.gateRig.sendEvery100ms(r), route),
  messages: () => page.evaluate(() => window.gateRig.messages()),
  play: (steps: Step[], ms: number) =>
    page.evaluate((st, m) => window.gateRig.play(st, m), steps, ms),
  /** Lets the last change reach the render thread, then measures each output. */
  settled: async (ms = 400) => {
    await page.evaluate(() => window.gateRig.measure(300));
    return page.evaluate((m) => window.gateRig.measure(m), ms);
  },
};

/** Which outputs carried anything; a sound output carries a lot (the tone's mean power is 0.02). */
const carrying = ({ energy, blocks }: Reading) => {
  expect(blocks).toBeGreaterThan(10);
  return energy.map((e) => {
    if (e !== 0 && e < blocks * 128 * 0.01) throw new Error(`faint output: ${energy.join(', ')}`);
    return e > 0;
  });
};

describe('the gate in a real audio context', () => {
  it('writes the tone only to the output of the route and silence to the others', async () => {
    await rig.reset();
    await rig.feed('tone');
    expect(carrying(await rig.settled())).toEqual([false, false, false]);
    expect(await rig.messages()).toEqual([]);

    for (const route of [0, 1, 2]) {
      await rig.send(route);
      const open = [false, false, false];
      open[route] = true;
      expect(carrying(await rig.settled()), `route ${route}`).toEqual(open);
    }
    await rig.send(-1);
    expect(carrying(await rig.settled())).toEqual([false, false, false]);
    expect(await rig.messages()).toEqual([0, 1, 2, -1]);
  });

  it('keeps the squad output closed on silence and opens it on the tone', async () => {
    await rig.reset();
    await rig.feed('silence');
    await rig.send(0);
    expect(carrying(await rig.settled())).toEqual([false, false, false]);
    expect(await rig.messages()).toEqual([]);
    await rig.feed('tone');
    expect(carrying(await rig.settled())).toEqual([true, false, false]);
    await rig.feed('silence');
    expect(carrying(await rig.settled())).toEqual([false, false, false]);
    expect(await rig.messages()).toEqual([0, -1]);
  });

  it('treats a gate with nothing connected as silent', async () => {
    await rig.reset();
    await rig.feed('tone');
    await rig.send(1);
    expect(carrying(await rig.settled())).toEqual([false, true, false]);
    await rig.feed('none');
    expect(carrying(await rig.settled())).toEqual([false, false, false]);
    await rig.feed('tone');
    expect(carrying(await rig.settled())).toEqual([false, true, false]);
    expect(await rig.messages()).toEqual([1, -1, 1]);
  });

  it('closes route 1 while the interface thread is starved past the lease, and reopens it at the next message', async () => {
    await rig.reset();
    await rig.feed('tone');
    await rig.send(1);
    expect(carrying(await rig.settled())).toEqual([false, true, false]);
    // The page's thread busy for 2 s: the 100 ms messages stop while the render thread runs on.
    await page.evaluate(() => {
      const end = performance.now() + 2000;
      while (performance.now() < end);
    });
    expect(carrying(await rig.settled())).toEqual([false, true, false]);
    expect(await rig.messages()).toEqual([1, -1, 1]);
    await rig.send(-1);
  });
});

/** Blocks of 128 frames at 48 kHz in `seconds`. */
const blocksIn = (seconds: number) => (seconds * 48000) / 128;
/** A message reaches the render thread at the next block; the probe's count may start one apart. */
const SLACK = 3;

describe('the release tail on the gate in a real audio context', () => {
  /** Holds the radio route on the tone until it carries. */
  const holding = async () => {
    await rig.reset();
    await rig.feed('tone');
    await rig.send(1);
    expect(carrying(await rig.settled())).toEqual([false, true, false]);
  };

  it.each([0.1, 0.15, 0.25, 0.4])(
    'keeps the radio output for a tail of %s s after the release, then follows the squad route',
    async (tail) => {
      await holding();
      const { runs } = await rig.play([{ at: 0, message: { route: 0, tail } }], 900);
      expect(runs.map(([output]) => output)).toEqual([1, 0]);
      expect(Math.abs(runs[0][1] - blocksIn(tail))).toBeLessThanOrEqual(SLACK);
    },
  );

  it('with the tail off closes the radio output at the release', async () => {
    await holding();
    const { runs } = await rig.play([{ at: 0, message: { route: -1 } }], 500);
    expect(runs.length === 1 || runs[0][1] <= SLACK).toBe(true);
    expect(runs.at(-1)![0]).toBe(-1);
  });

  it('hands the air to another key at once, with no silent block between', async () => {
    await holding();
    const { runs } = await rig.play(
      [
        { at: 0, message: { route: 0, tail: 0.4 } },
        { at: 100, message: { route: 2 } },
      ],
      900,
    );
    expect(runs.map(([output]) => output)).toEqual([1, 2]);
    expect(runs[0][1]).toBeLessThan(blocksIn(0.4) - SLACK);
  });

  it('ends with the lease when the renewals stop, without a time-out', async () => {
    await holding();
    const { runs } = await rig.play(
      [{ at: 0, message: { route: 0, tail: 5 }, renew: false }],
      2500,
    );
    expect(runs.map(([output]) => output)).toEqual([1, -1]);
    expect(Math.abs(runs[0][1] - blocksIn(1.5))).toBeLessThanOrEqual(SLACK);
    expect(await rig.messages()).toEqual([1, -1]);
  });
});
