// The receive mixer: one feed per received audio track per room, measured for speech, levelled, panned
// and ducked from the player's settings, all adding up at the audio context's destination.
import type { ChannelIndex, SeatName } from '../session/seats';
import type { Pan, SessionSettings } from '../session/settings';
import type { SessionState, SpeakerName } from './types';

/** A sample louder than this (about -38.4 dBFS) counts as speech. */
export const SPEECH_THRESHOLD = 0.012;
/** A speaker stays listed this long after the last mix that heard them, bridging the gaps between looks. */
export const SPEAKING_HOLD = 0.28;
export const METER_WINDOW = 1024;
/** Other channels drop to this share of their volume while the priority channel has a speaker. */
export const DUCKING = 0.35;
export const GAIN_TIME_CONSTANT = 0.01;
export const PAN_POSITIONS: Readonly<Record<Pan, number>> = { Left: -1, Both: 0, Right: 1 };

export type Speakers = SessionState['speakers'];

/** What the mixer needs of a received remote track. */
export interface ReceivedTrack {
  readonly kind: string;
  readonly mediaStreamTrack: MediaStreamTrack;
  attach(): HTMLMediaElement;
  detach(): HTMLMediaElement[];
}

export interface ReceiveFeed {
  readonly i: ChannelIndex;
  readonly name: SeatName | null;
  readonly source: MediaStreamAudioSourceNode;
  readonly meter: AnalyserNode;
  readonly gain: GainNode;
  readonly pan: StereoPannerNode;
  /** The meter's latest samples, copied here on every mix; one buffer for the feed's life. */
  readonly buf: Float32Array<ArrayBuffer>;
  /** End of the speaking hold, on the audio clock. */
  until: number;
  /** Loudness before ducking, from the last mix. */
  volume: number;
}

/** The feed's loudness from the settings: channel level times person level, or 0 when switched off. */
export function feedVolume(
  settings: SessionSettings,
  i: ChannelIndex,
  name: SeatName | null,
): number {
  const { deaf, disabled, levels } = settings;
  if (deaf || disabled[i] === true || (name !== null && disabled[name] === true)) return 0;
  const person = name === null ? 100 : (levels[name] ?? 100);
  return ((levels[i] ?? 100) * person) / 10000;
}

export function hasSpeech(samples: Float32Array): boolean {
  for (let k = 0; k < samples.length; k++) {
    if (Math.abs(samples[k]) > SPEECH_THRESHOLD) return true;
  }
  return false;
}

/** Whether a feed of channel i is ducked: the priority channel has a speaker and i is another channel. */
export function isDucked(
  priority: ChannelIndex | null,
  speakers: Speakers,
  i: ChannelIndex,
): boolean {
  return priority !== null && priority !== i && speakers[priority].length > 0;
}

export function feedGain(volume: number, ducked: boolean): number {
  return ducked ? volume * DUCKING : volume;
}

/** Element-by-element equality of two sets of speaker lists, order included. */
export function sameSpeakers(a: Speakers, b: Speakers): boolean {
  return a.every(
    (list, i) => list.length === b[i].length && list.every((name, k) => name === b[i][k]),
  );
}

/** Makes the feed of a received track; it stays silent until the next mix sets its gain. */
export function createFeed(
  ctx: AudioContext,
  i: ChannelIndex,
  track: ReceivedTrack,
  name: SeatName | null,
): ReceiveFeed {
  // The element only keeps the remote stream flowing; what is heard comes through the graph.
  const element = track.attach();
  element.muted = true;
  element.play().catch(() => {});
  const source = ctx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack]));
  const meter = ctx.createAnalyser();
  meter.fftSize = METER_WINDOW;
  const gain = ctx.createGain();
  gain.gain.value = 0;
  const pan = ctx.createStereoPanner();
  source.connect(meter).connect(gain).connect(pan).connect(ctx.destination);
  return {
    i,
    name,
    source,
    meter,
    gain,
    pan,
    buf: new Float32Array(METER_WINDOW),
    until: 0,
    volume: 0,
  };
}

export function dropFeed(feed: ReceiveFeed, track: ReceivedTrack): void {
  feed.source.disconnect();
  feed.pan.disconnect();
  track.detach();
}

/** One mix of every feed at audio time `now`; gives the speaker lists it found. */
export function mixFeeds(
  feeds: ReadonlyMap<unknown, ReceiveFeed>,
  settings: SessionSettings,
  now: number,
): Speakers {
  const speakers: [SpeakerName[], SpeakerName[], SpeakerName[]] = [[], [], []];
  for (const feed of feeds.values()) {
    feed.meter.getFloatTimeDomainData(feed.buf);
    if (hasSpeech(feed.buf)) feed.until = now + SPEAKING_HOLD;
    feed.volume = feedVolume(settings, feed.i, feed.name);
    if (feed.volume !== 0 && feed.until > now) speakers[feed.i].push(feed.name);
  }
  for (const feed of feeds.values()) {
    const target = feedGain(feed.volume, isDucked(settings.priority, speakers, feed.i));
    feed.gain.gain.setTargetAtTime(target, now, GAIN_TIME_CONSTANT);
    feed.pan.pan.value = PAN_POSITIONS[settings.pan[feed.i]];
  }
  return speakers;
}

/** The receive mixer of one session: a feed for each received audio track, on the session's context. */
export class ReceiveMixer {
  private readonly byTrack = new Map<ReceivedTrack, ReceiveFeed>();
  private speakers: Speakers = [[], [], []];

  constructor(private readonly ctx: AudioContext) {}

  /** Feeds a received audio track of channel i, once; any other kind of track is not played. */
  add(i: ChannelIndex, track: ReceivedTrack, name: SeatName | null): void {
    if (track.kind !== 'audio' || this.byTrack.has(track)) return;
    this.byTrack.set(track, createFeed(this.ctx, i, track, name));
  }

  remove(track: ReceivedTrack): void {
    const feed = this.byTrack.get(track);
    if (!feed) return;
    dropFeed(feed, track);
    this.byTrack.delete(track);
  }

  /** One mix at the context's time; gives the speaker lists when they differ from the last mix's. */
  mix(settings: SessionSettings): Speakers | null {
    const speakers = mixFeeds(this.byTrack, settings, this.ctx.currentTime);
    if (sameSpeakers(speakers, this.speakers)) return null;
    this.speakers = speakers;
    return speakers;
  }

  /** The feeds in order of arrival. */
  feeds(): readonly Readonly<ReceiveFeed>[] {
    return [...this.byTrack.values()];
  }

  close(): void {
    for (const track of [...this.byTrack.keys()]) this.remove(track);
  }
}
