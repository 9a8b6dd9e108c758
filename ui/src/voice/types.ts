// Records the voice session hands back to the controller.
import type { SeatId } from '../session/seats';

/** A speaker whose publisher maps to no seat has no name. */
export type SpeakerName = string | null;

export interface SessionState {
  readonly members: readonly [readonly SeatId[], readonly SeatId[], readonly SeatId[]];
  readonly speakers: readonly [
    readonly SpeakerName[],
    readonly SpeakerName[],
    readonly SpeakerName[],
  ];
  /** The gate output being written now, -1 to 2. */
  readonly sending: number;
  readonly aliases?: Readonly<Record<number, string>>;
  /** By channel index: the remote participants of each room whose identity maps to no seat. */
  readonly unseated?: readonly [number, number, number];
  /** True while a room's client recovers from a passing loss; the air stays closed meanwhile. */
  readonly reconnecting?: boolean;
  /** A message for the player that does not end the session. */
  readonly notice?: string;
}
