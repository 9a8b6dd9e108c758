// How the controller makes the one voice session of a join; tests put a fake in its place.
import type { SeatAccess } from '../session/invitation';
import type { SeatId } from '../session/seats';
import { VoiceSession } from '../voice/session';
import type { SessionSettings } from '../session/settings';
import type { SessionState } from '../voice/types';

export interface VoiceSessionHandle {
  connect(): Promise<void>;
  configure(settings: SessionSettings): void;
  close(): void;
}

export type SessionFactory = (
  id: SeatId,
  update: (state: SessionState) => void,
  failed: (message: string) => void,
  access: SeatAccess | null,
  nickname: string,
  devices: readonly [string, string],
) => VoiceSessionHandle;

export const createVoiceSession: SessionFactory = (...inputs) => new VoiceSession(...inputs);
