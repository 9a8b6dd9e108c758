// When a joined room stops carrying the session: the room client's own reports, and the state of
// its peer connections, which the client reports far later than they show the loss. Types only:
// the library itself is loaded at the first join.
import type { ConnectionState, Room } from 'livekit-client';

export type RoomLoss = 'interrupted' | 'roomDisconnected';

/**
 * How long a live session waits, from the moment its room client starts resuming a lost signalling
 * connection, for the server to answer the resume while its media stays connected. The client then
 * waits a fixed two more seconds for its peer connections before it calls the resume done, which a
 * session whose media never stopped need not sit out. A resume attempt that fails (a server that
 * refuses, as a killed one does) ends the session at once, and so does lost media: the browser
 * reports it only after some five seconds without an answer, which is no passing blip, and a
 * frozen server is to be named within six.
 */
export const SIGNAL_RECOVERY_MS = 2000;

/** Rooms whose resuming signalling connection the server has answered. */
const answered = new WeakSet<Room>();

/**
 * Follows a joined room's resumes and calls `changed` when the server answers one. The client
 * reports that answer only to its engine's listeners; its own connection state stays
 * SignalReconnecting until its wait for the peer connections is over.
 */
export function followResumes(room: Room, changed: () => void): void {
  room.engine
    .on('signalResumed', () => {
      answered.add(room);
      changed();
    })
    .on('resumed', () => answered.delete(room));
}

/** Whether a resuming room has its signalling connection back. */
function signalBack(room: Room): boolean {
  return answered.has(room) && !room.engine.client.isDisconnected;
}

/** What keeps a joined room from carrying the session now: a resume under way, or a loss. */
export type Away = 'resuming' | 'lost' | null;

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

/**
 * Whether a joined room is away, and how: the worst of its client's state and its transports. A
 * resume the server has answered, with the media connected, no longer keeps the room away.
 */
export function roomAway(room: Room): Away {
  // The client's engine counts the recovery attempts that failed; it offers no event for them,
  // and its types keep the count private.
  const { reconnectAttempts } = room.engine as unknown as { reconnectAttempts?: number };
  if ((reconnectAttempts ?? 0) > 0 || transportLost(room)) return 'lost';
  if (room.state === 'connected') return null;
  if (room.state !== 'signalReconnecting') return 'lost';
  return signalBack(room) ? null : 'resuming';
}

const SEVERITY: Away[] = [null, 'resuming', 'lost'];

/** The worst of several rooms' states. */
export function worstAway(rooms: readonly (Room | null)[]): Away {
  return rooms.reduce<Away>((worst, room) => {
    const away = room ? roomAway(room) : null;
    return SEVERITY.indexOf(away) > SEVERITY.indexOf(worst) ? away : worst;
  }, null);
}

/** Whether a peer connection of a joined room has stopped carrying media. */
export function transportLost(room: Room): boolean {
  // The client offers no event for this; its transports are reached through its engine.
  const transports = room.engine.pcManager;
  return [transports?.publisher, transports?.subscriber].some(
    (transport) => transport !== undefined && LOST_TRANSPORT.has(transport.getConnectionState()),
  );
}
