import { describe, expect, it } from 'vitest';
import { INITIAL_SETTINGS, type SessionSettings } from '../session/settings';
import { RadioCues } from './cues';
import { DUCKING } from './mixer';

/** A context that records which cue sounds start and the gain and pan of each channel's bus. */
function recordingContext() {
  const started: string[] = [];
  /** A bus is a gain feeding a panner, in the order made: channel 1, then 2. */
  const buses: { gain: number[]; pan: { value: number } }[] = [];
  const param = (targets: number[] = []) => ({
    value: 0,
    setTargetAtTime: (v: number) => targets.push(v),
    setValueAtTime: () => {},
    exponentialRampToValueAtTime: () => {},
  });
  const node = (extra: object = {}) => ({
    connect: (next: unknown) => next,
    disconnect: () => {},
    ...extra,
  });
  const ctx = {
    currentTime: 3,
    sampleRate: 48000,
    destination: node(),
    createGain: () => {
      const targets: number[] = [];
      return node({
        gain: param(targets),
        connect: (next: { pan?: { value: number } }) => {
          if (next.pan) buses.push({ gain: targets, pan: next.pan });
          return next;
        },
      });
    },
    createStereoPanner: () => node({ pan: { value: 0 } }),
    createOscillator: () => {
      const frequency = param();
      return node({
        frequency,
        start: () => started.push(`click ${frequency.value}`),
        stop: () => {},
      });
    },
    createBiquadFilter: () => node({ frequency: param(), Q: param() }),
    createBuffer: (_: number, frames: number) => ({
      getChannelData: () => new Float32Array(frames),
    }),
    createBufferSource: () => node({ start: () => started.push('squelch'), stop: () => {} }),
  };
  return { ctx: ctx as unknown as AudioContext, started, buses };
}

const quiet: SessionSettings['keys'] = {};
const none = [[], [], []] as const;
const radio = [[], ['Nova'], []] as const;
const all = [[], [], ['Nova']] as const;
const both = [[], ['Nova'], ['Nova']] as const;

describe('radio cues', () => {
  it('click as a held-key route opens and closes, never for the squad route', () => {
    const { ctx, started } = recordingContext();
    const cues = new RadioCues(ctx);
    cues.mix({ ...INITIAL_SETTINGS, keys: quiet }, none);
    for (const [before, after] of [
      [-1, 0],
      [0, 1],
      [1, 2],
      [2, 0],
      [0, -1],
    ])
      cues.sent(before, after);
    expect(started).toEqual(['click 1800', 'click 1100', 'click 1800', 'click 1100']);
  });

  it('squelch where a channel starts and stops being heard, on Shared Radio and All Players only', () => {
    const { ctx, started } = recordingContext();
    const cues = new RadioCues(ctx);
    cues.mix(INITIAL_SETTINGS, none);
    cues.heard(none, [['Wren'], [], []]);
    expect(started).toEqual([]);
    cues.heard(none, radio);
    cues.heard(radio, radio);
    cues.heard(radio, none);
    expect(started).toEqual(['squelch', 'squelch']);
  });

  it('play nothing on a channel whose switch is off', () => {
    const { ctx, started } = recordingContext();
    const cues = new RadioCues(ctx);
    cues.mix({ ...INITIAL_SETTINGS, cues: { 1: false, 2: true } }, none);
    cues.sent(-1, 1);
    cues.heard(none, radio);
    expect(started).toEqual([]);
    cues.heard(none, all);
    expect(started).toEqual(['squelch']);
  });

  it.each<[string, Partial<SessionSettings>, typeof none | typeof all, number, number]>([
    ['at the channel level', {}, none, 0.72, 0.65],
    ['ducked while the priority channel has a speaker', { priority: 2 }, all, 0.72 * DUCKING, 0.65],
    ['silent when the channel is not listened to', { disabled: { 1: true } }, none, 0, 0.65],
    ['silent on a channel switched off', { cues: { 1: true, 2: false } }, none, 0.72, 0],
  ])('play %s', (_, change, speakers, radioGain, allGain) => {
    const { ctx, buses } = recordingContext();
    const cues = new RadioCues(ctx);
    cues.mix({ ...INITIAL_SETTINGS, ...change, pan: ['Both', 'Left', 'Right'] }, speakers);
    cues.heard(none, both);
    cues.mix({ ...INITIAL_SETTINGS, ...change, pan: ['Both', 'Left', 'Right'] }, speakers);
    expect(buses.map((bus) => bus.gain.at(-1))).toEqual([
      expect.closeTo(radioGain, 6),
      expect.closeTo(allGain, 6),
    ]);
    expect(buses.map((bus) => bus.pan.value)).toEqual([-1, 1]);
  });
});
