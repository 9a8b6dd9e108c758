// What the player sets for listening and talking, as the controller hands it to the voice session.
import type { ChannelIndex } from './seats';

export type Pan = 'Left' | 'Both' | 'Right';
export type HeldValue = 'Mouse4' | 'Mouse5';
/** Source id to held value; one entry per input that holds a talk key. */
export type HeldKeys = Readonly<Record<string, HeldValue>>;
/** Keys are channel indexes ("0", "1", "2") or seat names. */
export type Levels = Readonly<Record<string, number>>;
export type Disabled = Readonly<Record<string, boolean>>;
/** Whether each of Shared Radio (1) and All Players (2) plays radio cues. */
export type Cues = Readonly<Record<1 | 2, boolean>>;

/** How long a released talk key keeps the air, in milliseconds; 0 is off. */
export const TAIL_CHOICES = [0, 100, 150, 250, 400] as const;
export type Tail = (typeof TAIL_CHOICES)[number];
/** Standard is the engine's own suppressor on capture; Strong adds RNNoise in front of the gate. */
export type Suppression = 'Standard' | 'Strong';

export interface SessionSettings {
  readonly keys: HeldKeys;
  readonly mute: boolean;
  readonly deaf: boolean;
  readonly disabled: Disabled;
  readonly pan: readonly [Pan, Pan, Pan];
  readonly priority: ChannelIndex | null;
  readonly levels: Levels;
  readonly tail: Tail;
  readonly cues: Cues;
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
  tail: 150,
  cues: { 1: true, 2: true },
};
