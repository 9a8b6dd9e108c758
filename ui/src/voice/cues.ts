// Radio cues, made on the session's audio clock from an oscillator and shaped noise: a click in the
// player's own ears when a talk key opens or closes the air, and a squelch when a transmission
// heard on Shared Radio or All Players starts and ends. They play into the headphones only, never
// into the gate, at the channel's level and pan and ducked as its voices are. The squad channel
// has none: its voice activation would make it chatter.
import type { SessionSettings } from '../session/settings';
import {
  feedGain,
  feedVolume,
  GAIN_TIME_CONSTANT,
  isDucked,
  PAN_POSITIONS,
  type Speakers,
} from './mixer';

/** The channels that have cues. */
export const CUE_CHANNELS = [1, 2] as const;
export type CueChannel = (typeof CUE_CHANNELS)[number];

const CLICK = { open: 1800, close: 1100, seconds: 0.012, peak: 0.5 } as const;
/** The end of a transmission squelches longer than its start, as a radio's carrier drops. */
const SQUELCH = { start: 0.07, end: 0.16, peak: 0.3, band: 2400 } as const;
const NOISE_SECONDS = 0.2;
/** An envelope's floor: an exponential ramp cannot reach 0. */
const FLOOR = 0.0001;

interface Bus {
  readonly gain: GainNode;
  readonly pan: StereoPannerNode;
}

export class RadioCues {
  private buses: Record<CueChannel, Bus> | null = null;
  private noise: AudioBuffer | null = null;
  private settings: SessionSettings | null = null;
  private speakers: Speakers = [[], [], []];

  constructor(private readonly ctx: AudioContext) {}

  /** Levels, pans and ducks the cues of each channel as the mixer does its voices, from now on. */
  mix(settings: SessionSettings, speakers: Speakers): void {
    this.settings = settings;
    this.speakers = speakers;
    if (!this.buses) return;
    for (const i of CUE_CHANNELS) this.level(i, this.buses[i]);
  }

  /** The gate's written output changed: a click where a held-key route opened or closed. */
  sent(before: number, after: number): void {
    if (before === after) return;
    if (before === 1 || before === 2) this.click(before, CLICK.close);
    if (after === 1 || after === 2) this.click(after, CLICK.open);
  }

  /** The mixer's speakers changed: a squelch where a channel's first voice began or its last one ended. */
  heard(before: Speakers, after: Speakers): void {
    for (const i of CUE_CHANNELS) {
      if (before[i].length === 0 && after[i].length > 0) this.squelch(i, SQUELCH.start);
      if (before[i].length > 0 && after[i].length === 0) this.squelch(i, SQUELCH.end);
    }
  }

  close(): void {
    if (!this.buses) return;
    for (const i of CUE_CHANNELS) this.buses[i].pan.disconnect();
  }

  private on(i: CueChannel): boolean {
    return this.settings?.cues[i] === true;
  }

  private level(i: CueChannel, bus: Bus): void {
    const settings = this.settings;
    if (!settings) return;
    const volume = settings.cues[i] ? feedVolume(settings, i, null) : 0;
    const target = feedGain(volume, isDucked(settings.priority, this.speakers, i));
    bus.gain.gain.setTargetAtTime(target, this.ctx.currentTime, GAIN_TIME_CONSTANT);
    bus.pan.pan.value = PAN_POSITIONS[settings.pan[i]];
  }

  /** The channel's bus, made at its first cue. */
  private bus(i: CueChannel): Bus {
    if (!this.buses) {
      const make = (n: CueChannel): Bus => {
        const gain = this.ctx.createGain();
        const pan = this.ctx.createStereoPanner();
        gain.connect(pan).connect(this.ctx.destination);
        const bus = { gain, pan };
        gain.gain.value = 0;
        this.level(n, bus);
        return bus;
      };
      this.buses = { 1: make(1), 2: make(2) };
    }
    return this.buses[i];
  }

  /** A gain that rises at once to `peak` and falls away over `seconds`, into the channel's bus. */
  private envelope(i: CueChannel, peak: number, seconds: number): [GainNode, number] {
    const start = this.ctx.currentTime;
    const shape = this.ctx.createGain();
    shape.gain.setValueAtTime(FLOOR, start);
    shape.gain.exponentialRampToValueAtTime(peak, start + 0.002);
    shape.gain.exponentialRampToValueAtTime(FLOOR, start + seconds);
    shape.connect(this.bus(i).gain);
    return [shape, start];
  }

  private click(i: CueChannel, frequency: number): void {
    if (!this.on(i)) return;
    const [shape, start] = this.envelope(i, CLICK.peak, CLICK.seconds);
    const tone = this.ctx.createOscillator();
    tone.frequency.value = frequency;
    tone.connect(shape);
    tone.onended = () => shape.disconnect();
    tone.start(start);
    tone.stop(start + CLICK.seconds);
  }

  private squelch(i: CueChannel, seconds: number): void {
    if (!this.on(i)) return;
    const [shape, start] = this.envelope(i, SQUELCH.peak, seconds);
    const band = this.ctx.createBiquadFilter();
    band.type = 'bandpass';
    band.frequency.value = SQUELCH.band;
    band.Q.value = 0.8;
    const hiss = this.ctx.createBufferSource();
    hiss.buffer = this.noiseBuffer();
    hiss.connect(band).connect(shape);
    hiss.onended = () => shape.disconnect();
    hiss.start(start);
    hiss.stop(start + seconds);
  }

  /** White noise, made once per session. */
  private noiseBuffer(): AudioBuffer {
    if (!this.noise) {
      const frames = Math.round(NOISE_SECONDS * this.ctx.sampleRate);
      this.noise = this.ctx.createBuffer(1, frames, this.ctx.sampleRate);
      const samples = this.noise.getChannelData(0);
      for (let k = 0; k < frames; k++) samples[k] = Math.random() * 2 - 1;
    }
    return this.noise;
  }
}
