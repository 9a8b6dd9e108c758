// Browser entry for the voice suites: one VoiceSession per page, driven from the test through
// `window.voice`. It watches the real objects (the capture tracks it is handed, the feeds the
// session's probe shows) without standing in for any of them.
import { Room, RoomEvent, Track, type RemoteTrack } from 'livekit-client';
import type { SeatAccess } from '../../ui/src/session/invitation';
import { VoiceSession } from '../../ui/src/voice/session';
import type { SessionSettings, Suppression } from '../../ui/src/session/settings';
import type { SessionState } from '../../ui/src/voice/types';

export interface FeedView {
  readonly i: number;
  readonly name: string | null;
  /** The gain and pan the audio graph holds now. */
  readonly gain: number;
  readonly pan: number;
  readonly volume: number;
}

/** A seat's access as it crosses into the page: the key's bytes as a plain list. */
export type WireAccess = Omit<SeatAccess, 'key'> & { readonly key: number[] | null };

/** The strongest component of what a feed plays now. */
export interface ToneView {
  readonly i: number;
  readonly name: string | null;
  readonly hz: number;
  /** Decibels of the strongest bin; digital silence reads -200. */
  readonly peak: number;
  /** How far the strongest bin stands above the median bin, in decibels. */
  readonly prominence: number;
}

export interface VoiceDriver {
  /** Constructs and connects a session; gives "Live" or the message connect() ended with. */
  start(
    id: number,
    access: WireAccess | null,
    nickname: string,
    devices?: [string, string],
    suppression?: Suppression,
  ): Promise<string>;
  /** The strongest component of every feed of the session. */
  tones(): ToneView[];
  /** Joins a room with a client without encryption and plays what `identity` publishes there. */
  observe(url: string, token: string, identity: string): Promise<void>;
  /** What the observing client plays, once its track has arrived. */
  observed(): ToneView | null;
  configure(settings: SessionSettings): void;
  close(): void;
  state(): SessionState | null;
  failures(): string[];
  /** Every speaker name seen per channel since the last call. */
  takeHeard(): [string[], string[], string[]];
  feeds(): FeedView[];
  /** The nodes by which the session's feeds play into its speakers. */
  feedNodes(): AudioNode[];
  /** readyState of every capture track this page handed out. */
  captures(): string[];
  /** Keeps the page's event thread busy for `ms` milliseconds. */
  block(ms: number): void;
  /**
   * From now on keeps `depth` tasks of `sliceMs` each waiting on the page's event thread, as a
   * window starved by a game finds it: every turn of the thread then waits behind them.
   */
  starve(depth: number, sliceMs: number): void;
  /** What each sender encrypted on the page has sent and dropped (SenderCounts). */
  sending(): { sent: number; late: number; silent: number; oldest: number }[];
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

const FFT_SIZE = 8192;

function analyse(analyser: AnalyserNode): Omit<ToneView, 'i' | 'name'> {
  const bins = new Float32Array(analyser.frequencyBinCount);
  analyser.getFloatFrequencyData(bins);
  let peak = 0;
  for (let k = 1; k < bins.length; k++) if (bins[k] > bins[peak]) peak = k;
  const finite = [...bins].filter(Number.isFinite).sort((a, b) => a - b);
  const median = finite[Math.floor(finite.length / 2)] ?? -Infinity;
  return {
    hz: (peak * analyser.context.sampleRate) / FFT_SIZE,
    peak: Math.max(bins[peak], -200),
    prominence: Number.isFinite(bins[peak]) ? bins[peak] - median : 0,
  };
}

function analyser(ctx: BaseAudioContext, source: AudioNode): AnalyserNode {
  const node = new AnalyserNode(ctx, { fftSize: FFT_SIZE, smoothingTimeConstant: 0 });
  source.connect(node);
  return node;
}

const tapped = new WeakMap<object, AnalyserNode>();
let observer: { room: Room; analyser: AnalyserNode | null } | null = null;

let session: VoiceSession | null = null;
let latest: SessionState | null = null;
const failed: string[] = [];
let heard: [Set<string>, Set<string>, Set<string>] = [new Set(), new Set(), new Set()];

window.voice = {
  async start(id, access, nickname, devices = ['', ''], suppression = 'Standard') {
    session = new VoiceSession(
      id,
      (state) => {
        latest = state;
        state.speakers.forEach((list, i) => list.forEach((name) => heard[i].add(String(name))));
      },
      (message) => failed.push(message),
      access && { ...access, key: access.key && Uint8Array.from(access.key) },
      nickname,
      devices,
      suppression,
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
    (session?.probe.feeds() ?? []).map((feed) => ({
      i: feed.i,
      name: feed.name,
      gain: feed.gain.gain.value,
      pan: feed.pan.pan.value,
      volume: feed.volume,
    })),
  feedNodes: () => (session?.probe.feeds() ?? []).map((feed) => feed.pan),
  tones: () =>
    (session?.probe.feeds() ?? []).map((feed) => {
      let node = tapped.get(feed);
      if (!node) tapped.set(feed, (node = analyser(feed.source.context, feed.source)));
      return { i: feed.i, name: feed.name, ...analyse(node) };
    }),
  async observe(url, token, identity) {
    const room = new Room();
    const watch = { room, analyser: null as AnalyserNode | null };
    observer = watch;
    room.on(RoomEvent.TrackSubscribed, (track: RemoteTrack, _publication, participant) => {
      if (participant.identity !== identity || track.kind !== Track.Kind.Audio) return;
      // Remote WebRTC audio reaches the audio graph only while a media element plays it.
      const element = track.attach();
      element.muted = true;
      const ctx = new AudioContext();
      void ctx.resume();
      const source = ctx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack]));
      watch.analyser = analyser(ctx, source);
    });
    await room.connect(url, token, { rtcConfig: { iceServers: [] } });
  },
  observed: () =>
    observer?.analyser ? { i: -1, name: null, ...analyse(observer.analyser) } : null,
  captures: () => captured.map((track) => track.readyState),
  block(ms) {
    const end = performance.now() + ms;
    while (performance.now() < end);
  },
  starve(depth, sliceMs) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      window.voice.block(sliceMs);
      channel.port2.postMessage(null);
    };
    for (let n = 0; n < depth; n++) channel.port2.postMessage(null);
  },
  sending: () => session?.probe.sending() ?? [],
};
