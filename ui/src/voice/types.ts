// Records exchanged between the voice session and the controller.
import type { SeatId } from '../session/seats';
import type { HeldKeys, Levels, Disabled, Pan } from '../main/model';
import type { ChannelIndex } from '../session/seats';

export interface SessionSettings {
  readonly keys: HeldKeys;
  readonly mute: boolean;
  readonly deaf: boolean;
  readonly disabled: Disabled;
  readonly pan: readonly [Pan, Pan, Pan];
  readonly priority: ChannelIndex | null;
  readonly levels: Levels;
}

/** A speaker whose publisher maps to no seat has no name. */
export type SpeakerName = string | null;

export interface SessionState {
  readonly members: readonly [readonly SeatId[], readonly SeatId[], readonly SeatId[]];
  readonly speakers: readonly [readonly SpeakerName[], readonly SpeakerName[], readonly SpeakerName[]];
  /** The gate output being written now, -1 to 2. */
  readonly sending: number;
  readonly aliases?: Readonly<Record<number, string>>;
  /** A message for the player that does not end the session. */
  readonly notice?: string;
}
