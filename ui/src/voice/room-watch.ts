// When a joined room stops carrying the session: the room client's own reports, and the state of
// its peer connections, which the client reports far later than they show the loss. Types only:
// the library itself is loaded at the first join.
import type { ConnectionState, Room } from 'livekit-client';

export type RoomLoss = 'interrupted' | 'roomDisconnected';

/**
 * How long a live session waits for a room's client to recover a passing loss (a signalling
 * resume, unanswered connectivity checks that are answered again) before it ends the session.
 * Short enough that a server that is gone is still named within a second and a half.
 */
export const RECOVERY_MS = 1000;

/**
 * The loss a joined room's new connection state means, or null while it is connected. Every
 * state but Connected counts: a lost signalling connection first shows as SignalReconnecting,
 * and the client announces Reconnecting only once its own resume has failed.
 */
export function stateLoss(state: `${ConnectionState}`): RoomLoss | null {
  if (state === 'connected') return null;
  return state === 'disconnected' ? 'roomDisconnected' : 'interrupted';
}

/**
 * "disconnected" is the browser's verdict after about five seconds of unanswered connectivity
 * checks: the server froze or the network is gone. The client itself waits until the transport
 * has "failed", ten seconds later, or for its signalling ping to time out after fifteen.
 */
const LOST_TRANSPORT: ReadonlySet<RTCPeerConnectionState> = new Set([
  'disconnected',
  'failed',
  'closed',
]);

/** Whether a joined room is away: its client is not connected, or a transport stopped carrying media. */
export function roomAway(room: Room): boolean {
  return room.state !== 'connected' || transportLost(room);
}

/** Whether a peer connection of a joined room has stopped carrying media. */
export function transportLost(room: Room): boolean {
  // The client offers no event for this; its transports are reached through its engine.
  const transports = room.engine.pcManager;
  return [transports?.publisher, transports?.subscriber].some(
    (transport) => transport !== undefined && LOST_TRANSPORT.has(transport.getConnectionState()),
  );
}
