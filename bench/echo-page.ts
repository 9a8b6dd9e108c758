// Browser entry of the echo benchmark. A talker publishes a speech-like signal of its own and
// measures the mean power of what it sends and of what comes back from one listener. A listener
// plays the talker on its default output, whose monitor is its microphone, and publishes that
// microphone back with the capture settings of the voice session: whatever the echo canceller
// leaves of the talker's voice is the echo the talker hears.
import { Room, RoomEvent, Track } from 'livekit-client';
import type { SeatAccess } from '../ui/src/session/invitation';
import { VoiceSession } from '../ui/src/voice/session';
import type { SessionSettings } from '../ui/src/session/settings';

export interface EchoBench {
  talker(url: string, token: string): Promise<void>;
  /** Plays the talker through a media element of its own and publishes its microphone. */
  plainListener(url: string, token: string, echoCancellation: boolean): Promise<void>;
  /** A voice session that hears the talker and transmits with `settings`; the canceller off on request. */
  sessionListener(
    access: SeatAccess,
    settings: SessionSettings,
    echoCancellation: boolean,
  ): Promise<void>;
  /** Talker: mean power of the sent and the returned signal since the last call. */
  levels(): Promise<{ sent: number; back: number }>;
  /** Listener: mean power of what it plays and of its processed microphone since the last call. */
  listenerLevels(): Promise<{ played: number; mic: number }>;
}

declare global {
  interface Window {
    echo: EchoBench;
  }
}

const POWER = `
class Power extends AudioWorkletProcessor {
  constructor() {
    super();
    this.sum = 0;
    this.n = 0;
    this.port.onmessage = () => {
      this.port.postMessage(this.n ? this.sum / this.n : 0);
      this.sum = 0;
      this.n = 0;
    };
  }
  process(inputs) {
    // Mean over the channels, so that a stereo feed counts as what both speakers carry.
    const channels = inputs[0];
    if (channels.length === 0) return true;
    for (const x of channels) for (let k = 0; k < x.length; k++) this.sum += (x[k] * x[k]) / channels.length;
    this.n += channels[0].length;
    return true;
  }
}
registerProcessor('power', Power);
// Speech-like test signal: low-passed noise in syllables of 150 ms, four a second, with a pause of
// one second in every three, at about -20 dBFS.
class Babble extends AudioWorkletProcessor {
  constructor() {
    super();
    this.n = 0;
    this.seed = 12345;
    this.y = 0;
  }
  process(_, outputs) {
    const out = outputs[0][0];
    for (let k = 0; k < out.length; k++, this.n++) {
      const t = this.n / sampleRate;
      const phase = (t * 4) % 1;
      const on = phase < 0.6 && Math.floor(t) % 3 !== 2 ? Math.sin((Math.PI * phase) / 0.6) : 0;
      this.seed = (this.seed * 1103515245 + 12345) % 2147483648;
      this.y = 0.8 * this.y + 0.2 * (this.seed / 1073741824 - 1);
      out[k] = 0.6 * on * this.y;
    }
    return true;
  }
}
registerProcessor('babble', Babble);
`;

/**
 * The voice session's capture constraints, for the plain listener; automatic gain is off in every
 * listener, so that the figures show the canceller alone.
 */
const LISTENER_CAPTURE = { noiseSuppression: true, channelCount: 1, autoGainControl: false };

let meters: { sent: AudioWorkletNode; back: AudioWorkletNode } | null = null;
let listening: { played: AudioWorkletNode; mic: AudioWorkletNode } | null = null;

async function powerContext(): Promise<AudioContext> {
  const ctx = new AudioContext({ sampleRate: 48000 });
  const address = URL.createObjectURL(new Blob([POWER], { type: 'text/javascript' }));
  await ctx.audioWorklet.addModule(address);
  return ctx;
}

/** Keeps the capture the page is handed, with the canceller switched as asked. */
function capturing(echoCancellation: boolean): Promise<MediaStream> {
  const getUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  return new Promise((resolve) => {
    navigator.mediaDevices.getUserMedia = async ({ audio }: MediaStreamConstraints = {}) => {
      const stream = await getUserMedia({
        audio: { ...(audio as MediaTrackConstraints), echoCancellation, autoGainControl: false },
      });
      resolve(stream);
      return stream;
    };
  });
}

function meter(ctx: AudioContext, stream: MediaStream): AudioWorkletNode {
  const node = new AudioWorkletNode(ctx, 'power', { numberOfOutputs: 0 });
  ctx.createMediaStreamSource(stream).connect(node);
  return node;
}

function read(node: AudioWorkletNode): Promise<number> {
  return new Promise((resolve) => {
    node.port.onmessage = ({ data }: MessageEvent<number>) => resolve(data);
    node.port.postMessage(0);
  });
}

window.echo = {
  async talker(url, token) {
    const ctx = await powerContext();
    const babble = new AudioWorkletNode(ctx, 'babble', {
      numberOfInputs: 0,
      outputChannelCount: [1],
    });
    const destination = ctx.createMediaStreamDestination();
    babble.connect(destination);
    const capture = destination.stream;
    const sent = meter(ctx, capture);
    const back = new AudioWorkletNode(ctx, 'power', { numberOfOutputs: 0 });
    meters = { sent, back };
    const room = new Room();
    room.on(RoomEvent.TrackSubscribed, (track) => {
      if (track.kind !== Track.Kind.Audio) return;
      // The element only keeps the remote stream flowing; the talker plays nothing.
      track.attach().muted = true;
      ctx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack])).connect(back);
    });
    await room.connect(url, token);
    await room.localParticipant.publishTrack(capture.getAudioTracks()[0], {
      source: Track.Source.Microphone,
    });
  },
  async plainListener(url, token, echoCancellation) {
    const ctx = await powerContext();
    const played = new AudioWorkletNode(ctx, 'power', { numberOfOutputs: 0 });
    const room = new Room();
    room.on(RoomEvent.TrackSubscribed, (track) => {
      if (track.kind !== Track.Kind.Audio) return;
      document.body.append(track.attach());
      ctx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack])).connect(played);
    });
    await room.connect(url, token);
    const capture = await navigator.mediaDevices.getUserMedia({
      audio: { ...LISTENER_CAPTURE, echoCancellation },
    });
    listening = { played, mic: meter(ctx, capture) };
    await room.localParticipant.publishTrack(capture.getAudioTracks()[0], {
      source: Track.Source.Microphone,
      dtx: true,
    });
  },
  async sessionListener(access, settings, echoCancellation) {
    const captured = capturing(echoCancellation);
    const session = new VoiceSession(
      access.id,
      () => {},
      (message) =>
        console.error(`session failed after ${Math.round(performance.now())} ms: ${message}`),
      access,
      'listener',
      ['', ''],
    );
    await session.connect();
    session.configure(settings);
    // What the mixer plays, read in the session's own context after the feed's gain and pan.
    for (;;) {
      const feed = session.probe.feeds().find((f) => f.i === 1);
      if (feed) {
        const ctx = feed.pan.context as AudioContext;
        await ctx.audioWorklet.addModule(
          URL.createObjectURL(new Blob([POWER], { type: 'text/javascript' })),
        );
        const played = new AudioWorkletNode(ctx, 'power', { numberOfOutputs: 0 });
        feed.pan.connect(played);
        listening = { played, mic: meter(ctx, await captured) };
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  },
  async listenerLevels() {
    if (!listening) throw new Error('the listener hears no talker');
    const [played, mic] = await Promise.all([read(listening.played), read(listening.mic)]);
    return { played, mic };
  },
  async levels() {
    if (!meters) throw new Error('the talker has not joined');
    const [sent, back] = await Promise.all([read(meters.sent), read(meters.back)]);
    return { sent, back };
  },
};
