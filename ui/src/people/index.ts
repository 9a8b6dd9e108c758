// The seat portraits, carried inside the document as JPEG data URLs.
import portraits from 'virtual:halvane-portraits';
import { isSeat, type SeatId } from '../session/seats';

export function portrait(seat: SeatId): string {
  if (!isSeat(seat)) throw new Error(`No portrait for seat ${seat}: seats are 0 to 7`);
  return portraits[seat]!;
}
