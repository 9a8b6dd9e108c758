// How the controller makes the one voice session of a join; tests put a fake in its place.
import type { SeatAccess } from '../session/invitation';
import type { SeatId } from '../session/seats';
import type { SessionSettings, SessionState } from '../voice/types';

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

/** The real voice session, once the voice engine is part of the build. */
export const createVoiceSession: SessionFactory = () => {
  throw new Error('This build has no voice engine yet.');
};
