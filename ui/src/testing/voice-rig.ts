// Test support: real voice sessions over the stand-ins of ./audio-and-rooms, with what each reports
// to the controller recorded in order.
import { vi } from 'vitest';
import type { SeatAccess } from '../session/invitation';
import type { Suppression } from '../session/settings';
import { VoiceSession } from '../voice/session';
import type { SessionState } from '../voice/types';
import { installFakes, type Fakes } from './audio-and-rooms';

/** An invitation seat's access: every room of the seat, the radio for the leaders only. */
export function accessFor(id: number): SeatAccess {
  const leader = id < 2;
  return {
    id,
    url: 'wss://voice.example.org',
    tokens: ['t0', leader ? 't1' : '', 't2'],
    expires: Date.now() + 3600_000,
    key: null,
  };
}

export interface VoiceRig {
  readonly fakes: Fakes;
  readonly updates: SessionState[];
  readonly failures: string[];
  session(
    id?: number,
    access?: SeatAccess | null,
    devices?: [string, string],
    suppression?: Suppression,
  ): VoiceSession;
  /** A session of seat `id`, connected, its tick on fake timers. */
  live(id?: number): Promise<VoiceSession>;
}

/** Installs the stand-ins; call from beforeEach, and `releaseVoiceRig` from afterEach. */
export function voiceRig(): VoiceRig {
  const fakes = installFakes();
  const updates: SessionState[] = [];
  const failures: string[] = [];
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:gate');
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => fakes.log.push('revoke'));
  const session = (
    id = 0,
    access: SeatAccess | null = accessFor(id),
    devices: [string, string] = ['', ''],
    suppression: Suppression = 'Standard',
  ) =>
    new VoiceSession(
      id,
      (state) => updates.push(state),
      (message) => failures.push(message),
      access,
      'Nick',
      devices,
      suppression,
      fakes.factory,
    );
  return {
    fakes,
    updates,
    failures,
    session,
    async live(id = 0) {
      vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
      const s = session(id);
      await s.connect();
      return s;
    },
  };
}

export function releaseVoiceRig(): void {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
}

/** Lets every settled promise run its handlers. */
export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
