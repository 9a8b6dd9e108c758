// The audio graph of one voice session: a context at 48 kHz playing into the chosen headphone
// device, the microphone (or in the desktop self-test a steady tone) through the microphone level
// into the transmit gate, and one stream per gate output for a room to publish. Received voices
// play through the same context (./mixer.ts). Made with the session and closed with it.
import { pageHost } from '../host';
import type { ChannelIndex } from '../session/seats';
import { watchContext, watchGate } from './engine-watch';
import { GATE_SOURCE } from './gate';
import { microphoneFailure } from './join-failure';
import { MESSAGES } from './messages';
import { addSuppressor } from './suppressor';
import type { Suppression } from '../session/settings';

export const SAMPLE_RATE = 48000;
const TONE_HZ = 600;
const TONE_GAIN = 0.2;

declare global {
  interface Window {
    /** Set by the desktop self-test: a test tone stands in for the microphone. */
    __halvaneTestSource?: boolean;
  }
}

/** An audio context that can choose its output device, where the runtime offers that. */
type SinkContext = AudioContext & { setSinkId?: (id: string) => Promise<void> };

/**
 * Opens and closes one audio context: the first a window opens takes about 60 ms to make, which the
 * first join would otherwise spend between its click and anything else.
 */
export function warmAudio(): void {
  if (typeof AudioContext === 'undefined') return;
  new AudioContext({ sampleRate: SAMPLE_RATE }).close().catch(() => {});
}

/** What the graph tells its session. */
export interface GraphEvents {
  /** The graph can no longer carry the session; the message says why. */
  failed(message: string): void;
  /** The gate output being written now, -1 to 2. */
  sending(output: number): void;
}

interface Gate {
  readonly node: AudioWorkletNode;
  /** The microphone level, in front of the gate. */
  readonly level: GainNode;
}

export class AudioGraph {
  readonly context: SinkContext;
  private gate: Gate | null = null;
  private stream: MediaStream | null = null;
  private stopped = false;

  constructor(private readonly events: GraphEvents) {
    if (typeof AudioContext === 'undefined') throw new Error(MESSAGES.captureUnavailable);
    this.context = new AudioContext({ sampleRate: SAMPLE_RATE });
  }

  /** Starts the context, then watches it: one that stops for good fails the session. */
  async start(): Promise<void> {
    await this.context.resume();
    watchContext(this.context, () => this.events.failed(MESSAGES.audioStopped));
  }

  /** Whether this window offers what the graph is built of: an audio worklet and microphone capture. */
  canCapture(): boolean {
    return Boolean(this.context.audioWorklet && navigator.mediaDevices?.getUserMedia);
  }

  /** Plays into the headphone device chosen, or the system default when none is. */
  async chooseOutput(device: string): Promise<void> {
    if (!device) return;
    if (!this.context.setSinkId)
      throw new Error('This window cannot choose a headphone device. Use the system default.');
    await this.context.setSinkId(device);
  }

  /** Loads the gate's module from this document's own text and builds it behind the microphone level. */
  async addGate(): Promise<void> {
    const address = URL.createObjectURL(new Blob([GATE_SOURCE], { type: 'text/javascript' }));
    try {
      await this.context.audioWorklet.addModule(address);
    } finally {
      URL.revokeObjectURL(address);
    }
    if (this.stopped) throw new Error(MESSAGES.disconnected);
    const node = new AudioWorkletNode(this.context, 'halvane-gate', {
      numberOfInputs: 1,
      numberOfOutputs: 3,
      outputChannelCount: [1, 1, 1],
      channelCount: 1,
      channelCountMode: 'explicit',
    });
    node.port.onmessage = ({ data }: MessageEvent<unknown>) => {
      if (data === 'expired') this.events.failed(MESSAGES.timedOut);
      else if (typeof data === 'number') this.events.sending(data);
    };
    watchGate(node, () => this.events.failed(MESSAGES.audioStopped));
    const level = this.context.createGain();
    level.connect(node);
    this.gate = { node, level };
  }

  /**
   * The microphone, or in the desktop self-test a steady tone, into the microphone level; with
   * Strong suppression through RNNoise first. The engine's own suppressor on capture stays on.
   */
  async openMicrophone(device: string, suppression: Suppression = 'Standard'): Promise<void> {
    const level =
      suppression === 'Strong'
        ? await this.suppressInto(this.requireGate().level)
        : this.requireGate().level;
    if (pageHost() !== null && window.__halvaneTestSource) {
      const tone = new OscillatorNode(this.context, { type: 'sine', frequency: TONE_HZ });
      tone.connect(new GainNode(this.context, { gain: TONE_GAIN })).connect(level);
      tone.start();
      return;
    }
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: {
          ...(device ? { deviceId: { exact: device } } : {}),
          echoCancellation: true,
          noiseSuppression: true,
          channelCount: 1,
        },
      });
    } catch (error) {
      throw microphoneFailure(error, device !== '');
    }
    // A capture granted after the session ended is released at once.
    if (this.stopped) {
      stream.getTracks().forEach((track) => track.stop());
      throw new Error(MESSAGES.disconnected);
    }
    this.stream = stream;
    stream
      .getAudioTracks()[0]
      ?.addEventListener('ended', () => this.events.failed(MESSAGES.microphoneGone));
    this.context.createMediaStreamSource(stream).connect(level);
  }

  /** The suppressor's node, feeding `level`. */
  private async suppressInto(level: GainNode): Promise<AudioNode> {
    let node: AudioWorkletNode;
    try {
      node = await addSuppressor(this.context);
    } catch (error) {
      if (this.stopped) throw new Error(MESSAGES.disconnected);
      console.error(error);
      throw new Error(MESSAGES.suppressorFailed);
    }
    if (this.stopped) throw new Error(MESSAGES.disconnected);
    watchGate(node, () => this.events.failed(MESSAGES.audioStopped));
    node.connect(level);
    return node;
  }

  /** Gate output n as a track for room n to publish. */
  output(n: ChannelIndex): MediaStreamTrack {
    const destination = this.context.createMediaStreamDestination();
    this.requireGate().node.connect(destination, n);
    return destination.stream.getAudioTracks()[0];
  }

  /**
   * Posts the transmit route (-1 to 2) to the gate, renewing its lease, with the microphone level
   * (1 is as captured) and the release tail in seconds that a held-key route this route ends
   * keeps. Nothing is posted before the gate is built or once sending stopped.
   */
  route(route: number, level: number, tail = 0): void {
    if (!this.gate || this.stopped) return;
    this.gate.level.gain.value = level;
    this.gate.node.port.postMessage(tail > 0 ? { route, tail } : { route });
  }

  /** Silences the gate and releases the microphone, first of all when the session ends. */
  stopSending(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.gate?.node.port.postMessage({ route: -1 });
    this.stream?.getTracks().forEach((track) => track.stop());
  }

  /** Closes the context, last of all once the rooms are left and the received voices dropped. */
  close(): void {
    this.stopSending();
    this.context.close().catch(() => {});
  }

  private requireGate(): Gate {
    if (!this.gate) throw new Error('The transmit gate is not built yet');
    return this.gate;
  }
}
