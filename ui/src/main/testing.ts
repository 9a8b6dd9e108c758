// Test support: a scripted desktop host and a voice session whose every answer comes on cue.
import { vi } from 'vitest';
import type { HostBridge } from '../host';
import type { SeatAccess } from '../session/invitation';
import type { SeatId } from '../session/seats';
import type { SessionSettings, SessionState } from '../voice/types';
import type { SessionFactory } from './session-factory';

export interface Deferred<T> {
  readonly promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = void>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every queued answer and continuation run. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

type Answer = (args: Record<string, unknown>) => unknown;

/** A host whose commands answer from a table (a function of the arguments, or a fixed value). */
export function fakeHost(answers: Record<string, Answer | unknown> = {}) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, (event: { payload: unknown }) => void>();
  const bridge: HostBridge = {
    invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
      calls.push({ name, args });
      if (!(name in answers)) return null;
      const answer = answers[name];
      return typeof answer === 'function' ? (answer as Answer)(args) : answer;
    }),
    listen: vi.fn(async (event: string, handler: (event: { payload: never }) => void) => {
      handlers.set(event, handler as (event: { payload: unknown }) => void);
      return () => handlers.delete(event);
    }) as HostBridge['listen'],
  };
  return {
    bridge,
    calls,
    /** Arguments of every call of one command, in order. */
    argsOf: (name: string) => calls.filter((call) => call.name === name).map((call) => call.args),
    emit(event: string, payload: unknown) {
      const handler = handlers.get(event);
      if (!handler) throw new Error(`nothing listens to ${event}`);
      handler({ payload });
    },
  };
}

export interface FakeSession {
  readonly id: SeatId;
  readonly access: SeatAccess | null;
  readonly nickname: string;
  readonly devices: readonly [string, string];
  readonly connection: Deferred<void>;
  readonly configured: SessionSettings[];
  closed: number;
  update(state: SessionState): void;
  failed(message: string): void;
}

/** Sessions that connect when the test says so and record what the controller asks of them. */
export function fakeSessions() {
  const made: FakeSession[] = [];
  const factory: SessionFactory = (id, update, failed, access, nickname, devices) => {
    const session: FakeSession = {
      id,
      access,
      nickname,
      devices,
      connection: deferred(),
      configured: [],
      closed: 0,
      update,
      failed,
    };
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
