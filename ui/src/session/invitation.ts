import type { SeatId } from './seats';

/** A validated invitation: the seat, its server, its room passes by channel, and their earliest expiry. */
export interface SeatAccess {
  readonly id: SeatId;
  readonly url: string;
  readonly tokens: readonly [string, string, string];
  /** Milliseconds since the Unix epoch. */
  readonly expires: number;
}
