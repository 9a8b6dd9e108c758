// Texts and figures the views compute from the model; pure, so each rule reads in one place.
import { SEAT_NAMES, type ChannelIndex, type SeatId } from '../../session/seats';
import type { Model } from '../model';

export const CHANNEL_INDEXES: readonly ChannelIndex[] = [0, 1, 2];

/** The channels the seat sees: all three in demo mode, only its granted ones in the live modes. */
export function shownChannels({ derived }: Model): ChannelIndex[] {
  return CHANNEL_INDEXES.filter((i) => derived.channelShown(i));
}

/** A level entry in whole percent; a missing entry means full level. */
export function levelOf({ state }: Model, key: string | number): number {
  return state.levels[key] ?? 100;
}

export function transmittingOn({ derived }: Model, channel: ChannelIndex): boolean {
  return derived.transmitting && derived.transmitChannel === channel;
}

/** Whether the seat is among the speakers of the channel; the own seat is listed as "You". */
export function speakingIn(model: Model, seat: SeatId, channel: ChannelIndex): boolean {
  const name = seat === model.state.seat ? 'You' : SEAT_NAMES[seat];
  return model.derived.speakerNames(channel).split(', ').includes(name);
}

/** The footer's route status: the first condition that applies. */
export function routeStatus({ state, derived }: Model): string {
  if (derived.liveMode && !derived.live) return 'Mic off';
  if (state.deaf) return 'Deafened';
  if (state.mute) return 'Mic muted';
  if (derived.transmitting && derived.transmitChannel !== null) {
    return `TX · ${derived.channels[derived.transmitChannel].name}`;
  }
  if (Object.keys(state.held).length > 0) return 'TX paused';
  return `Voice · ${derived.channels[0].name}`;
}

/** Fill of the left and right meter bars in percent: 0.87 of the level on each side the pan lets through. */
export function meterFill(model: Model, channel: ChannelIndex): [number, number] {
  if (!model.derived.channelActive(channel)) return [0, 0];
  const peak = Math.round(levelOf(model, channel) * 87) / 100;
  const pan = model.state.pan[channel];
  return [pan === 'Right' ? 0 : peak, pan === 'Left' ? 0 : peak];
}

export const WAVE_BARS = 154;

/** Shape of waveform bar n, between 0 and 1. */
function waveShape(n: number): number {
  return (
    (0.13 + 0.87 * Math.sin(0.088 * n) ** 2) *
    (0.25 + 0.75 * Math.abs(Math.cos(1.7 * n))) *
    Math.sin((Math.PI * n) / WAVE_BARS)
  );
}

export interface WaveBar {
  /** Height while active, in percent of the box. */
  readonly height: number;
  /** Animation delay in seconds; negative, so neighbouring bars start out of step. */
  readonly delay: number;
}

const round = (x: number, digits: number) => Number(x.toFixed(digits)) + 0;

export const WAVE: readonly WaveBar[] = Array.from({ length: WAVE_BARS }, (_, n) => ({
  height: round(3 + 88 * waveShape(n), 2),
  delay: round(-0.071 * n, 3),
}));
