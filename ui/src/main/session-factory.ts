// How the controller makes the one voice session of a join; tests put a fake in its place.
import type { SeatAccess } from '../session/invitation';
import type { SeatId } from '../session/seats';
import { warmAudio } from '../voice/audio-graph';
import { loadLiveKit } from '../voice/livekit';
import { VoiceSession } from '../voice/session';
import type { SessionSettings, Suppression } from '../session/settings';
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
  suppression: Suppression,
) => VoiceSessionHandle;

export const createVoiceSession: SessionFactory = (...inputs) => new VoiceSession(...inputs);

/**
 * Loads the voice library and opens the window's first audio context once the frame that shows the
 * accepted seat has been drawn: the import takes the page's thread for about 100 ms and the context
 * about 60 ms, which the first join would otherwise wait for. A failure here is met again, and
 * reported, by the join.
 */
export function prepareVoiceSession(): void {
  requestAnimationFrame(() =>
    setTimeout(() => {
      loadLiveKit().catch(() => {});
      warmAudio();
    }),
  );
}
