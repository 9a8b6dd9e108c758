// One player's seat on the air for the length of one join: audio graph, transmit gate, microphone, up to
// three LiveKit rooms, the receive mixer and the 100 ms tick. Never reused; one failure ends it.
import type {
  ConnectionState,
  RemoteTrack,
  RemoteTrackPublication,
  Room,
  RoomOptions,
} from 'livekit-client';
import { pageHost } from '../host';
import type { SeatAccess } from '../session/invitation';
import { routeIndex, selectRoute } from '../session/route';
import {
  ROUTE_KEYS,
  SEAT_NAMES,
  seatGrants,
  type ChannelIndex,
  type GrantSlots,
  type SeatId,
  type SeatName,
} from '../session/seats';
import { SessionEncryption, UNDECRYPTABLE } from './encryption';
import type { SessionSettings } from '../session/settings';
import { watchContext, watchGate } from './engine-watch';
import { GATE_SOURCE } from './gate';
import { loadLiveKit, type LiveKit } from './livekit';
import { connectionFailure, microphoneFailure } from './join-failure';
import { fetchLabTokens, LAB_SERVER_URL } from './lab';
import { stateLoss, transportLost } from './room-watch';
import { invitationPeerId, labPeerId, membership, type PeerId } from './membership';
import {
  createFeed,
  dropFeed,
  mixFeeds,
  sameSpeakers,
  type ReceiveFeed,
  type ReceivedTrack,
} from './mixer';
import type { SessionState } from './types';

export const MESSAGES = {
  captureUnavailable: 'WebRTC capture unavailable in this window. Open the local browser client.',
  seatUnavailable: 'Seat unavailable',
  disconnected: 'Disconnected',
  microphoneGone: 'Microphone disconnected',
  interrupted: 'Connection interrupted. Rejoin to enable the mic.',
  roomDisconnected: 'Room disconnected',
  timedOut: 'Talk key timed out. Release and rejoin.',
  paused: 'Session paused. Rejoin to resume.',
  audioStopped: 'Audio stopped. Rejoin to hear and talk again.',
} as const;

export const SAMPLE_RATE = 48000;
export const TICK_MS = 100;
/** A longer gap between two ticks means the window was suspended or its timers throttled. */
export const STALL_LIMIT_MS = 2500;
const TONE_HZ = 600;
const TONE_GAIN = 0.2;

/** Every room client is made with these options. */
export const ROOM_OPTIONS: RoomOptions = {
  adaptiveStream: false,
  dynacast: false,
  disconnectOnPageLeave: true,
};

export type RoomFactory = (options: RoomOptions, livekit: LiveKit) => Room;
const newRoom: RoomFactory = (options, { Room }) => new Room(options);

declare global {
  interface Window {
    /** Set by the desktop self-test: a test tone stands in for the microphone. */
    __halvaneTestSource?: boolean;
  }
}

type Rooms = [Room | null, Room | null, Room | null];

/** An audio context that can choose its output device, where the runtime offers that. */
type SinkContext = AudioContext & { setSinkId?: (id: string) => Promise<void> };

const INITIAL_STATE: SessionState = { members: [[], [], []], speakers: [[], [], []], sending: -1 };

export class VoiceSession {
  private readonly grants: GrantSlots;
  private readonly peerId: PeerId;
  private readonly rooms: Rooms = [null, null, null];
  /** Rooms whose first connection completed; only these report interruptions. */
  private readonly joined = [false, false, false];
  private readonly received = new Map<ReceivedTrack, ReceiveFeed>();
  private state: SessionState = INITIAL_STATE;
  private readonly ctx: SinkContext;
  private readonly abort = new AbortController();
  private gate: AudioWorkletNode | null = null;
  private mic: GainNode | null = null;
  private stream: MediaStream | null = null;
  private connected = false;
  private timer: ReturnType<typeof setInterval> | undefined;
  private lastTick = 0;
  private settings: SessionSettings | null = null;
  private encryption: SessionEncryption | null = null;
  private closed = false;

  constructor(
    private readonly id: SeatId,
    private readonly update: (state: SessionState) => void,
    private readonly failed: (message: string) => void,
    private readonly access: SeatAccess | null,
    private readonly nickname: string,
    private readonly devices: readonly [string, string],
    private readonly makeRoom: RoomFactory = newRoom,
  ) {
    this.grants = seatGrants(id);
    this.peerId = access ? invitationPeerId : labPeerId;
    if (typeof AudioContext === 'undefined') throw new Error(MESSAGES.captureUnavailable);
    this.ctx = new AudioContext({ sampleRate: SAMPLE_RATE });
  }

  /** The receive mixer's feeds by track, in order of arrival. */
  get feeds(): ReadonlyMap<ReceivedTrack, ReceiveFeed> {
    return this.received;
  }

  /** Joins every room of the seat; completes once all are joined and published and the tick runs. */
  async connect(): Promise<void> {
    // The library loads while the audio graph and the microphone are set up.
    const loading = loadLiveKit();
    loading.catch(() => {});
    await this.wait(this.ctx.resume());
    watchContext(this.ctx, () => this.fail(MESSAGES.audioStopped));
    if (
      !this.ctx.audioWorklet ||
      !navigator.mediaDevices?.getUserMedia ||
      typeof RTCPeerConnection === 'undefined'
    ) {
      throw new Error(MESSAGES.captureUnavailable);
    }
    const output = this.devices[1];
    if (output) {
      if (!this.ctx.setSinkId)
        throw new Error('This window cannot choose a headphone device. Use the system default.');
      await this.wait(this.ctx.setSinkId(output));
    }
    const { tokens, key } =
      this.access ?? (await this.wait(fetchLabTokens(this.id, this.abort.signal)));
    // A token for a room outside the seat's grants is not used.
    const rooms = ([0, 1, 2] as const).filter((n) => tokens[n] && this.grants[n]);
    // The first room is joined while the gate and the microphone are made ready; it is given the
    // gate's output only after that, and every later room is begun only once the one before it
    // is joined and published.
    const [head] = rooms;
    // The session's key is in place before any room is made, so that nothing goes out in the clear.
    const library = this.wait(loading).then(async (livekit) => {
      if (key) this.encryption = await this.wait(SessionEncryption.create(key, livekit));
      return livekit;
    });
    const first = library.then((livekit) =>
      head === undefined ? undefined : this.enter(head, tokens[head], livekit),
    );
    first.catch(() => {});
    await this.loadGate();
    const { gate, mic } = this.createGate();
    await this.startSignal(mic);
    await first;
    const livekit = await library;
    for (const n of rooms) {
      if (n !== head) await this.enter(n, tokens[n], livekit);
      await this.publish(n, gate, livekit);
    }
    // A transport lost while later rooms were joined is noticed here, before the seat goes live.
    if (this.anyTransportLost()) this.fail(MESSAGES.interrupted);
    this.check();
    this.connected = true;
    this.lastTick = Date.now();
    this.timer = setInterval(() => this.tick(), TICK_MS);
  }

  configure(settings: SessionSettings): void {
    this.settings = settings;
    this.route();
    this.mix();
  }

  /** Posts the transmit decision to the gate, renewing its lease. */
  route(): void {
    const { gate, mic, settings } = this;
    if (!gate || !mic || this.closed || !settings) return;
    const route = selectRoute({
      connected: this.connected,
      held: Object.values(settings.keys),
      grants: ROUTE_KEYS.filter((_, n) => this.grants[n]?.publish === true),
      speech: true,
      muted: settings.mute || settings.deaf,
    });
    mic.gain.value = (settings.levels[SEAT_NAMES[this.id]] ?? 100) / 100;
    gate.port.postMessage({ route: routeIndex(route) });
  }

  mix(): void {
    if (this.closed || !this.settings) return;
    const speakers = mixFeeds(this.received, this.settings, this.ctx.currentTime);
    if (!sameSpeakers(speakers, this.state.speakers)) this.change({ speakers });
  }

  receive(i: ChannelIndex, track: ReceivedTrack, name: SeatName | null): void {
    if (this.closed || track.kind !== 'audio' || this.received.has(track)) return;
    this.received.set(track, createFeed(this.ctx, i, track, name));
  }

  remove(track: ReceivedTrack): void {
    const feed = this.received.get(track);
    if (!feed) return;
    dropFeed(feed, track);
    this.received.delete(track);
  }

  check(): void {
    if (this.closed) throw new Error(MESSAGES.disconnected);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    clearInterval(this.timer);
    this.abort.abort();
    this.gate?.port.postMessage({ route: -1 });
    this.stream?.getTracks().forEach((track) => track.stop());
    for (const room of this.rooms) room?.disconnect().catch(() => {});
    this.encryption?.close();
    for (const track of [...this.received.keys()]) this.remove(track);
    this.ctx.close().catch(() => {});
  }

  private change(fields: Partial<SessionState>): void {
    if (this.closed) return;
    this.state = { ...this.state, ...fields };
    this.update(this.state);
  }

  private fail(message: string): void {
    if (this.closed) return;
    this.close();
    this.failed(message);
  }

  /** Awaits one step of `connect()`; a session closed meanwhile ends it with "Disconnected". */
  private async wait<T>(work: Promise<T>): Promise<T> {
    let value: T;
    try {
      value = await work;
    } catch (error) {
      this.check();
      throw error;
    }
    this.check();
    return value;
  }

  private async loadGate(): Promise<void> {
    const address = URL.createObjectURL(new Blob([GATE_SOURCE], { type: 'text/javascript' }));
    try {
      await this.wait(this.ctx.audioWorklet.addModule(address));
    } finally {
      URL.revokeObjectURL(address);
    }
  }

  private createGate(): { gate: AudioWorkletNode; mic: GainNode } {
    const gate = new AudioWorkletNode(this.ctx, 'halvane-gate', {
      numberOfInputs: 1,
      numberOfOutputs: 3,
      outputChannelCount: [1, 1, 1],
      channelCount: 1,
      channelCountMode: 'explicit',
    });
    gate.port.onmessage = ({ data }: MessageEvent<unknown>) => {
      if (data === 'expired') this.fail(MESSAGES.timedOut);
      else if (typeof data === 'number') this.change({ sending: data });
    };
    watchGate(gate, () => this.fail(MESSAGES.audioStopped));
    const mic = this.ctx.createGain();
    mic.connect(gate);
    this.gate = gate;
    this.mic = mic;
    return { gate, mic };
  }

  /** The microphone, or in the desktop self-test a steady tone, into the microphone level. */
  private async startSignal(mic: GainNode): Promise<void> {
    if (pageHost() !== null && window.__halvaneTestSource) {
      const tone = new OscillatorNode(this.ctx, { type: 'sine', frequency: TONE_HZ });
      tone.connect(new GainNode(this.ctx, { gain: TONE_GAIN })).connect(mic);
      tone.start();
      return;
    }
    const device = this.devices[0];
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: {
          ...(device ? { deviceId: { exact: device } } : {}),
          echoCancellation: true,
          noiseSuppression: true,
          channelCount: 1,
        },
      });
    } catch (error) {
      this.check();
      throw microphoneFailure(error, device !== '');
    }
    if (this.closed) {
      stream.getTracks().forEach((track) => track.stop());
      throw new Error(MESSAGES.disconnected);
    }
    this.stream = stream;
    stream.getAudioTracks()[0]?.addEventListener('ended', () => this.fail(MESSAGES.microphoneGone));
    this.ctx.createMediaStreamSource(stream).connect(mic);
  }

  /** Joins room n and names the player there. */
  private async enter(n: ChannelIndex, token: string, livekit: LiveKit): Promise<void> {
    this.check();
    const room = this.makeRoom({ ...ROOM_OPTIONS, ...this.encryption?.roomOptions() }, livekit);
    this.rooms[n] = room;
    this.listen(room, n, livekit);
    // Before connecting, so that nothing is ever sent or played in the clear.
    if (this.encryption) await this.settle(room, room.setE2EEEnabled(true), livekit);
    if (this.access) {
      await this.settle(room, room.connect(this.access.url, token), livekit);
      this.joined[n] = true;
      await this.settle(room, room.localParticipant.setName(this.nickname), livekit);
    } else {
      await this.settle(
        room,
        room.connect(LAB_SERVER_URL, token, { rtcConfig: { iceServers: [] } }),
        livekit,
      );
      this.joined[n] = true;
    }
    this.refresh();
  }

  /** Publishes gate output n in room n, where the seat may speak. */
  private async publish(n: ChannelIndex, gate: AudioWorkletNode, livekit: LiveKit): Promise<void> {
    const room = this.rooms[n];
    if (room && this.grants[n]?.publish) {
      const destination = this.ctx.createMediaStreamDestination();
      gate.connect(destination, n);
      const [track] = destination.stream.getAudioTracks();
      await this.wait(
        room.localParticipant.publishTrack(track, {
          source: livekit.Track.Source.Microphone,
          dtx: true,
        }),
      );
    }
  }

  /** Awaits one step of joining a room; a session closed meanwhile leaves the room and ends with "Disconnected". */
  private async settle(room: Room, work: Promise<void>, livekit: LiveKit): Promise<void> {
    try {
      await work;
    } catch (error) {
      this.check();
      throw connectionFailure(
        error,
        this.access?.url ?? LAB_SERVER_URL,
        this.access?.expires,
        livekit,
      );
    }
    if (this.closed) {
      await room.disconnect();
      throw new Error(MESSAGES.disconnected);
    }
  }

  private listen(room: Room, n: ChannelIndex, { RoomEvent }: LiveKit): void {
    const refresh = () => this.refresh();
    room
      .on(RoomEvent.ParticipantConnected, refresh)
      .on(RoomEvent.ParticipantDisconnected, refresh)
      .on(RoomEvent.ParticipantNameChanged, refresh)
      .on(RoomEvent.TrackSubscribed, (track: RemoteTrack, publication, participant) => {
        if (!this.decryptable(publication)) return;
        const seat = this.peerId(participant.identity);
        this.receive(n, track, seat < 0 ? null : SEAT_NAMES[seat]);
      })
      .on(RoomEvent.TrackUnsubscribed, (track: RemoteTrack) => this.remove(track))
      .on(RoomEvent.EncryptionError, () => this.undecryptable())
      // A failed first connection ends connect() with its own error instead.
      .on(RoomEvent.ConnectionStateChanged, (state: ConnectionState) => {
        const loss = stateLoss(state);
        if (loss && this.joined[n]) this.fail(MESSAGES[loss]);
      });
  }

  /**
   * A voice is played only when its encryption matches the session's: in an encrypted session one
   * sent in the clear could come from the server itself, and without the key an encrypted one is noise.
   */
  private decryptable(publication: RemoteTrackPublication): boolean {
    if (publication.isEncrypted === (this.encryption !== null)) return true;
    this.undecryptable();
    return false;
  }

  /** The speaker stays unheard (the worker drops what it cannot decrypt); the session goes on. */
  private undecryptable(): void {
    if (!this.state.notice) this.change({ notice: UNDECRYPTABLE });
  }

  private refresh(): void {
    this.change(membership(this.id, this.rooms, this.peerId));
  }

  private anyTransportLost(): boolean {
    return this.rooms.some((room, n) => room !== null && this.joined[n] && transportLost(room));
  }

  private tick(): void {
    const now = Date.now();
    if (now - this.lastTick > STALL_LIMIT_MS) {
      this.fail(MESSAGES.paused);
      return;
    }
    if (this.anyTransportLost()) {
      this.fail(MESSAGES.interrupted);
      return;
    }
    this.lastTick = now;
    this.route();
    this.mix();
  }
}
