// Test support: voice sessions whose every answer comes on cue, and a seat's access.
import type { SeatAccess } from '../session/invitation';
import type { SeatId } from '../session/seats';
import type { SessionSettings, Suppression } from '../session/settings';
import type { SessionState } from '../voice/types';
import type { SessionFactory } from '../main/session-factory';
import { deferred, type Deferred } from './promises';

export interface FakeSession {
  readonly id: SeatId;
  readonly access: SeatAccess | null;
  readonly nickname: string;
  readonly devices: readonly [string, string];
  readonly suppression: Suppression;
  readonly connection: Deferred<void>;
  readonly configured: SessionSettings[];
  closed: number;
  update(state: SessionState): void;
  failed(message: string): void;
}

/** Sessions that connect when the test says so and record what the controller asks of them. */
export function fakeSessions() {
  const made: FakeSession[] = [];
  const factory: SessionFactory = (id, update, failed, access, nickname, devices, suppression) => {
    const session: FakeSession = {
      id,
      access,
      nickname,
      devices,
      suppression,
      connection: deferred(),
      configured: [],
      closed: 0,
      update,
      failed,
    };
    // The outcome may come before the controller asks for it, as a real connection's may.
    session.connection.promise.catch(() => undefined);
    made.push(session);
    return {
      connect: () => session.connection.promise,
      configure: (settings) => session.configured.push(settings),
      close: () => {
        session.closed += 1;
      },
    };
  };
  return { made, factory, last: () => made[made.length - 1] };
}

export function seatAccess(id: SeatId, expires = Date.now() + 3_600_000): SeatAccess {
  return {
    id,
    url: 'wss://example.livekit.cloud',
    tokens: ['t0', id < 2 ? 't1' : '', 't2'],
    expires,
    key: null,
  };
}
