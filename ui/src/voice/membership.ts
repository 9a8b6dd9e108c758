// Who is in each room, and what they call themselves, from the room clients' participant maps.
import { SEAT_NAMES, type SeatId } from '../session/seats';
import type { SessionState } from './types';

/** Longest display name kept, in UTF-16 code units. */
export const ALIAS_LIMIT = 24;

/** Turns a participant identity into its seat, or -1 when it belongs to none. */
export type PeerId = (identity: string) => number;

/** Invitation tokens name their participants "seat0" to "seat7". */
export function invitationPeerId(identity: string): number {
  return /^seat[0-7]$/.test(identity) ? Number(identity[4]) : -1;
}

/** Lab tokens name their participants by seat name. */
export function labPeerId(identity: string): number {
  return (SEAT_NAMES as readonly string[]).indexOf(identity);
}

export interface Participant {
  readonly identity: string;
  readonly name?: string;
}

/** A room as membership sees it: its remote participants in arrival order, or none when not joined. */
export type RoomView = { readonly remoteParticipants: ReadonlyMap<string, Participant> } | null;

export function membership(
  own: SeatId,
  rooms: readonly [RoomView, RoomView, RoomView],
  peerId: PeerId,
): Required<Pick<SessionState, 'members' | 'aliases' | 'unseated'>> {
  const aliases: Record<number, string> = {};
  const unseated = [0, 0, 0];
  const list = (room: RoomView, i: number): SeatId[] => {
    if (room === null) return [];
    const seats = [own];
    for (const p of room.remoteParticipants.values()) {
      const seat = peerId(p.identity);
      // Nobody sees a seat for it, yet it receives the room: it is counted, never hidden.
      if (seat < 0) {
        unseated[i]! += 1;
        continue;
      }
      seats.push(seat);
      // A later room overwrites an earlier one.
      if (p.name) aliases[seat] = p.name.slice(0, ALIAS_LIMIT);
    }
    return seats;
  };
  const members = [list(rooms[0], 0), list(rooms[1], 1), list(rooms[2], 2)] as const;
  return { members, aliases, unseated: [unseated[0]!, unseated[1]!, unseated[2]!] };
}
