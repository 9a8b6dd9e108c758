// Browser entry for the voice suites: one VoiceSession per page, driven from the test through
// `window.voice`. It watches the real objects (the capture tracks it is handed, the session's feeds)
// without standing in for any of them.
import type { SeatAccess } from '../../ui/src/session/invitation';
import { VoiceSession } from '../../ui/src/voice/session';
import type { SessionSettings, SessionState } from '../../ui/src/voice/types';

export interface FeedView {
  readonly i: number;
  readonly name: string | null;
  /** The gain and pan the audio graph holds now. */
  readonly gain: number;
  readonly pan: number;
  readonly volume: number;
}

export interface VoiceDriver {
  /** Constructs and connects a session; gives "Live" or the message connect() ended with. */
  start(
    id: number,
    access: SeatAccess | null,
    nickname: string,
    devices?: [string, string],
  ): Promise<string>;
  configure(settings: SessionSettings): void;
  close(): void;
  state(): SessionState | null;
  failures(): string[];
  /** Every speaker name seen per channel since the last call. */
  takeHeard(): [string[], string[], string[]];
  feeds(): FeedView[];
  /** readyState of every capture track this page handed out. */
  captures(): string[];
  /** Keeps the page's event thread busy for `ms` milliseconds. */
  block(ms: number): void;
}

declare global {
  interface Window {
    voice: VoiceDriver;
  }
}

const captured: MediaStreamTrack[] = [];
const getUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
navigator.mediaDevices.getUserMedia = async (constraints) => {
  const stream = await getUserMedia(constraints);
  captured.push(...stream.getTracks());
  return stream;
};

let session: VoiceSession | null = null;
let latest: SessionState | null = null;
const failed: string[] = [];
let heard: [Set<string>, Set<string>, Set<string>] = [new Set(), new Set(), new Set()];

window.voice = {
  async start(id, access, nickname, devices = ['', '']) {
    session = new VoiceSession(
      id,
      (state) => {
        latest = state;
        state.speakers.forEach((list, i) => list.forEach((name) => heard[i].add(String(name))));
      },
      (message) => failed.push(message),
      access,
      nickname,
      devices,
    );
    try {
      await session.connect();
      return 'Live';
    } catch (error) {
      return error instanceof Error ? error.message : String(error);
    }
  },
  configure: (settings) => session?.configure(settings),
  close: () => session?.close(),
  state: () => latest,
  failures: () => [...failed],
  takeHeard() {
    const taken = heard.map((names) => [...names]) as [string[], string[], string[]];
    heard = [new Set(), new Set(), new Set()];
    latest?.speakers.forEach((list, i) => list.forEach((name) => heard[i].add(String(name))));
    return taken;
  },
  feeds: () =>
    [...(session?.feeds.values() ?? [])].map((feed) => ({
      i: feed.i,
      name: feed.name,
      gain: feed.gain.gain.value,
      pan: feed.pan.pan.value,
      volume: feed.volume,
    })),
  captures: () => captured.map((track) => track.readyState),
  block(ms) {
    const end = performance.now() + ms;
    while (performance.now() < end);
  },
};
