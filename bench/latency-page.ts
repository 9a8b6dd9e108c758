// Browser entry of the mouth-to-ear benchmark. A sender puts a click train (a 5 ms burst at 1 kHz every
// half second, made by an audio worklet) where its microphone would be; a receiver stamps every
// onset it hears. Each side stamps in the worklet's message handler, so both stamps carry the same
// render-to-main-thread delay. Two harnesses: the voice session (gate on the way out, receive mixer
// feed on the way in), and plain livekit-client pages that publish and play the track directly.
import { Room, RoomEvent, Track, type RemoteTrack } from 'livekit-client';
import type { WireAccess } from '../e2e/support/voice-driver';
import { VoiceSession } from '../ui/src/voice/session';
import { WORKLETS } from './click-worklets';
import type { SessionSettings, Suppression } from '../ui/src/session/settings';

export interface LatencyBench {
  sessionSender(
    access: WireAccess,
    settings: SessionSettings,
    suppression?: Suppression,
  ): Promise<void>;
  sessionReceiver(access: WireAccess, settings: SessionSettings, from: string): Promise<void>;
  /** With `hop`, the clicks pass through one more audio context on their way out, as the gate's do. */
  plainSender(url: string, token: string, hop: boolean): Promise<void>;
  plainReceiver(url: string, token: string): Promise<void>;
  /** Wall-clock stamps in ms: clicks made here, onsets heard here. */
  stamps(): { sent: number[]; heard: number[] };
  /** Drops the stamps taken so far. */
  reset(): void;
}

declare global {
  interface Window {
    bench: LatencyBench;
  }
}

let sent: number[] = [];
let heard: number[] = [];
const now = () => performance.timeOrigin + performance.now();

async function withWorklets(ctx: BaseAudioContext): Promise<void> {
  const address = URL.createObjectURL(new Blob([WORKLETS], { type: 'text/javascript' }));
  try {
    await ctx.audioWorklet.addModule(address);
  } finally {
    URL.revokeObjectURL(address);
  }
}

async function clickTrain(): Promise<MediaStream> {
  const ctx = new AudioContext({ sampleRate: 48000 });
  await withWorklets(ctx);
  const clicks = new AudioWorkletNode(ctx, 'clicks', {
    numberOfInputs: 0,
    outputChannelCount: [1],
  });
  clicks.port.onmessage = () => sent.push(now());
  const destination = ctx.createMediaStreamDestination();
  clicks.connect(destination);
  return destination.stream;
}

function throughContext(stream: MediaStream): MediaStream {
  const ctx = new AudioContext({ sampleRate: 48000 });
  const destination = ctx.createMediaStreamDestination();
  ctx.createMediaStreamSource(stream).connect(destination);
  return destination.stream;
}

async function listen(node: AudioNode): Promise<void> {
  await withWorklets(node.context);
  const onsets = new AudioWorkletNode(node.context, 'onsets', { numberOfOutputs: 0 });
  onsets.port.onmessage = () => heard.push(now());
  node.connect(onsets);
}

function session(access: WireAccess, suppression: Suppression = 'Standard'): VoiceSession {
  return new VoiceSession(
    access.id,
    () => {},
    (message) => console.error(`session failed: ${message}`),
    { ...access, key: access.key && Uint8Array.from(access.key) },
    'bench',
    ['', ''],
    suppression,
  );
}

window.bench = {
  async sessionSender(access, settings, suppression) {
    const stream = await clickTrain();
    navigator.mediaDevices.getUserMedia = async () => stream;
    const sender = session(access, suppression);
    await sender.connect();
    sender.configure(settings);
  },
  async sessionReceiver(access, settings, from) {
    const receiver = session(access);
    await receiver.connect();
    receiver.configure(settings);
    for (;;) {
      const feed = receiver.probe.feeds().find((f) => f.i === 0 && f.name === from);
      if (feed) return listen(feed.pan);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  },
  async plainSender(url, token, hop) {
    const clicks = await clickTrain();
    const [track] = (hop ? throughContext(clicks) : clicks).getAudioTracks();
    const room = new Room();
    await room.connect(url, token);
    await room.localParticipant.publishTrack(track, { source: Track.Source.Microphone, dtx: true });
  },
  async plainReceiver(url, token) {
    const ctx = new AudioContext({ sampleRate: 48000 });
    const room = new Room();
    const subscribed = new Promise<RemoteTrack>((resolve) =>
      room.on(RoomEvent.TrackSubscribed, (track) => resolve(track)),
    );
    await room.connect(url, token);
    const track = await subscribed;
    const element = track.attach();
    element.muted = true;
    await listen(ctx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack])));
  },
  stamps: () => ({ sent: [...sent], heard: [...heard] }),
  reset() {
    sent = [];
    heard = [];
  },
};
