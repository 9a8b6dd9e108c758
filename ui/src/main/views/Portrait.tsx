// A seat's portrait in the demo and lab modes; in invitation mode a generic person stands in.
import { User } from 'lucide-preact';
import { portrait } from '../../people';
import type { SeatId } from '../../session/seats';
import type { Model } from '../model';

export function Portrait({ model, seat }: { model: Model; seat: SeatId }) {
  if (model.state.needsInvitation) return <User />;
  return <img class="avatar" alt="" src={portrait(seat)} />;
}
