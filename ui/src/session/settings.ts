// What the player sets for listening and talking, as the controller hands it to the voice session.
import type { ChannelIndex } from './seats';

export type Pan = 'Left' | 'Both' | 'Right';
export type HeldValue = 'Mouse4' | 'Mouse5';
/** Source id to held value; one entry per input that holds a talk key. */
export type HeldKeys = Readonly<Record<string, HeldValue>>;
/** Keys are channel indexes ("0", "1", "2") or seat names. */
export type Levels = Readonly<Record<string, number>>;
export type Disabled = Readonly<Record<string, boolean>>;

export interface SessionSettings {
  readonly keys: HeldKeys;
  readonly mute: boolean;
  readonly deaf: boolean;
  readonly disabled: Disabled;
  readonly pan: readonly [Pan, Pan, Pan];
  readonly priority: ChannelIndex | null;
  readonly levels: Levels;
}

/** The settings of a window that has just started: nothing held, default levels, priority on the radio. */
export const INITIAL_SETTINGS: SessionSettings = {
  keys: {},
  mute: false,
  deaf: false,
  disabled: {},
  pan: ['Both', 'Both', 'Both'],
  priority: 1,
  levels: { 0: 85, 1: 72, 2: 65, Ivo: 80, Nova: 72 },
};
