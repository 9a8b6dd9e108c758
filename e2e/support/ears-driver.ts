// Browser entry for the radio cue and suppressor suites: the voice driver, plus ears on every node
// that plays into an audio context's speakers, and a count of the worklet modules each context
// loads. Each node connected to the speakers also feeds a small worklet that counts bursts of
// sound; the session's receive feeds are told apart from everything else (its cues) through its
// probe. Nothing of the session is replaced.
import './voice-driver';

/** What one class of nodes played since the last look. */
export interface Heard {
  /** Runs of sound separated by at least 20 ms of near-silence. */
  readonly bursts: number;
  /** Largest sample. */
  readonly peak: number;
}

export interface Ears {
  /** What the session's receive feeds and, apart, everything else (its cues) played; starts over. */
  take(): Promise<{ voices: Heard; cues: Heard }>;
  /** The worklet modules loaded into the session's contexts, in order. */
  modules(): string[];
  /** The names of the worklet processors the page has made nodes of. */
  processors(): string[];
}

declare global {
  interface Window {
    ears: Ears;
  }
}

const EARS_SOURCE = `
class Ears extends AudioWorkletProcessor {
  constructor() {
    super();
    this.reset();
    this.port.onmessage = () => {
      this.port.postMessage({ bursts: this.bursts, peak: this.peak });
      this.reset();
    };
  }
  reset() {
    this.bursts = 0;
    this.peak = 0;
    this.quiet = 1e9;
  }
  process(inputs) {
    let peak = 0;
    for (const channel of inputs[0]) for (const s of channel) peak = Math.max(peak, Math.abs(s));
    this.peak = Math.max(this.peak, peak);
    if (peak > 0.002) {
      if (this.quiet >= 8) this.bursts += 1;
      this.quiet = 0;
    } else {
      this.quiet += 1;
    }
    return true;
  }
}
registerProcessor('halvane-ears', Ears);
`;

const modules: string[] = [];
const processors: string[] = [];
const listening: { node: AudioNode; ear: AudioWorkletNode }[] = [];

const addModule = AudioWorklet.prototype.addModule;
AudioWorklet.prototype.addModule = async function (this: AudioWorklet, url, options) {
  const text = await (await fetch(url)).text();
  modules.push(/registerProcessor\(\s*[`'"]([^`'"]+)/.exec(text)?.[1] ?? url.toString());
  return addModule.call(this, url, options);
};

// The ears' module goes in first, so that it is there before the session's gate.
const Context = window.AudioContext;
window.AudioContext = class extends Context {
  constructor(options?: AudioContextOptions) {
    super(options);
    const address = URL.createObjectURL(new Blob([EARS_SOURCE], { type: 'text/javascript' }));
    void addModule.call(this.audioWorklet, address).finally(() => URL.revokeObjectURL(address));
  }
};

const Worklet = window.AudioWorkletNode;
window.AudioWorkletNode = class extends Worklet {
  constructor(ctx: BaseAudioContext, name: string, options?: AudioWorkletNodeOptions) {
    super(ctx, name, options);
    if (name !== 'halvane-ears') processors.push(name);
  }
};

const connect = AudioNode.prototype.connect as (this: AudioNode, ...args: unknown[]) => unknown;
AudioNode.prototype.connect = function (this: AudioNode, ...args: unknown[]) {
  const [target] = args;
  if (target === this.context.destination && !listening.some((l) => l.node === this)) {
    const ear = new Worklet(this.context, 'halvane-ears', { numberOfOutputs: 0 });
    connect.call(this, ear);
    listening.push({ node: this, ear });
  }
  return connect.apply(this, args);
} as typeof AudioNode.prototype.connect;

const read = (ear: AudioWorkletNode) =>
  new Promise<Heard>((resolve) => {
    ear.port.onmessage = ({ data }) => resolve(data as Heard);
    ear.port.postMessage('read');
  });

const sum = (all: Heard[]): Heard => ({
  bursts: all.reduce((n, h) => n + h.bursts, 0),
  peak: all.reduce((p, h) => Math.max(p, h.peak), 0),
});

window.ears = {
  async take() {
    const feeds = new Set<AudioNode>(window.voice.feedNodes());
    const voices: Promise<Heard>[] = [];
    const cues: Promise<Heard>[] = [];
    for (const { node, ear } of listening) (feeds.has(node) ? voices : cues).push(read(ear));
    return { voices: sum(await Promise.all(voices)), cues: sum(await Promise.all(cues)) };
  },
  modules: () => [...modules],
  processors: () => [...processors],
};
