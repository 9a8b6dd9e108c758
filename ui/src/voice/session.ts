// One player's seat on the air for the length of one join: up to three LiveKit rooms over the
// session's audio graph, the receive mixer and the 100 ms tick. Never reused; one failure ends it.
import type {
  ConnectionState,
  RemoteTrack,
  RemoteTrackPublication,
  Room,
  ReconnectPolicy,
  RoomOptions,
} from 'livekit-client';
import type { SeatAccess } from '../session/invitation';
import { routeIndex, selectRoute } from '../session/route';
import {
  ROUTE_KEYS,
  SEAT_NAMES,
  seatGrants,
  type ChannelIndex,
  type GrantSlots,
  type SeatId,
} from '../session/seats';
import type { SessionSettings, Suppression } from '../session/settings';
import { AudioGraph } from './audio-graph';
import { RadioCues } from './cues';
import { SessionEncryption, UNDECRYPTABLE } from './encryption';
import type { SenderCounts } from './frame-sender';
import { loadLiveKit, type LiveKit } from './livekit';
import { connectionFailure } from './join-failure';
import { fetchLabTokens, LAB_SERVER_URL } from './lab';
import { MESSAGES } from './messages';
import {
  followResumes,
  SIGNAL_RECOVERY_MS,
  stateLoss,
  transportLost,
  worstAway,
} from './room-watch';
import { invitationPeerId, labPeerId, membership, type PeerId } from './membership';
import { ReceiveMixer, type ReceiveFeed } from './mixer';
import type { SessionState } from './types';

export const TICK_MS = 100;
/**
 * A longer gap between two ticks on the wall clock that the page's monotonic clock did not see
 * means the machine slept, and its connections with it.
 */
export const STALL_LIMIT_MS = 2500;

/**
 * A lost signalling connection is resumed at once rather than after the client's random spread of
 * up to half a second: the session's bound on a resume runs from its start. An attempt after a
 * failed one, 300 ms on as the client's own second, comes when that failure has ended the session.
 */
const RESUME_AT_ONCE: ReconnectPolicy = {
  nextRetryDelayInMs: ({ retryCount }) => (retryCount === 0 ? 0 : 300),
};

/** Every room client is made with these options. */
export const ROOM_OPTIONS: RoomOptions = {
  adaptiveStream: false,
  dynacast: false,
  disconnectOnPageLeave: true,
  reconnectPolicy: RESUME_AT_ONCE,
};

export type RoomFactory = (options: RoomOptions, livekit: LiveKit) => Room;
const newRoom: RoomFactory = (options, { Room }) => new Room(options);

type Rooms = [Room | null, Room | null, Room | null];

/** Joining until every room is joined and published; live from then; closed for good on leave or failure. */
type Phase = 'connecting' | 'live' | 'closed';

/** What pages that check or measure a session may read of it, read only. */
export interface SessionProbe {
  /** The voices it plays. */
  feeds(): readonly Readonly<ReceiveFeed>[];
  /** What each of its senders encrypted on the page has sent and dropped. */
  sending(): SenderCounts[];
}

const INITIAL_STATE: SessionState = { members: [[], [], []], speakers: [[], [], []], sending: -1 };

export class VoiceSession {
  private readonly grants: GrantSlots;
  private readonly peerId: PeerId;
  /** Every room made, joined or still joining; all are left on close. */
  private readonly rooms: Rooms = [null, null, null];
  private readonly graph: AudioGraph;
  private readonly mixer: ReceiveMixer;
  private readonly cues: RadioCues;
  /** The talk keys held at the last route decision, and the route index it posted. */
  private held: readonly string[] = [];
  private posted = -1;
  private phase: Phase = 'connecting';
  private state: SessionState = INITIAL_STATE;
  private readonly abort = new AbortController();
  private timer: ReturnType<typeof setInterval> | undefined;
  private lastTick = 0;
  /** performance.now() at the last tick; it stands still while the machine sleeps. */
  private lastBeat = 0;
  private settings: SessionSettings | null = null;
  private encryption: SessionEncryption | null = null;
  /** When a live room was first seen away, while its client recovers; null while all are connected. */
  private awaySince: number | null = null;

  constructor(
    private readonly id: SeatId,
    private readonly update: (state: SessionState) => void,
    private readonly failed: (message: string) => void,
    private readonly access: SeatAccess | null,
    private readonly nickname: string,
    private readonly devices: readonly [string, string],
    private readonly suppression: Suppression = 'Standard',
    private readonly makeRoom: RoomFactory = newRoom,
  ) {
    this.grants = seatGrants(id);
    this.peerId = access ? invitationPeerId : labPeerId;
    this.graph = new AudioGraph({
      failed: (message) => this.fail(message),
      sending: (sending) => {
        if (this.phase !== 'closed') this.cues.sent(this.state.sending, sending);
        this.change({ sending });
      },
    });
    this.mixer = new ReceiveMixer(this.graph.context);
    this.cues = new RadioCues(this.graph.context);
  }

  /** The receive mixer's feeds, for pages that check or measure what the session plays. */
  readonly probe: SessionProbe = {
    feeds: () => this.mixer.feeds(),
    sending: () => this.encryption?.sending() ?? [],
  };

  /** Joins every room of the seat; completes once all are joined and published and the tick runs. */
  async connect(): Promise<void> {
    // The library loads while the audio graph and the microphone are set up.
    const loading = loadLiveKit();
    loading.catch(() => {});
    await this.wait(this.graph.start());
    if (!this.graph.canCapture() || typeof RTCPeerConnection === 'undefined') {
      throw new Error(MESSAGES.captureUnavailable);
    }
    await this.wait(this.graph.chooseOutput(this.devices[1]));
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
    await this.wait(this.graph.addGate());
    await this.wait(this.graph.openMicrophone(this.devices[0], this.suppression));
    await first;
    const livekit = await library;
    for (const n of rooms) {
      if (n !== head) await this.enter(n, tokens[n], livekit);
      await this.publish(n, livekit);
    }
    // A transport lost while later rooms were joined is noticed here, before the seat goes live.
    if (this.anyTransportLost()) this.fail(MESSAGES.interrupted);
    this.check();
    this.phase = 'live';
    this.lastTick = Date.now();
    this.lastBeat = performance.now();
    this.timer = setInterval(() => this.tick(), TICK_MS);
  }

  configure(settings: SessionSettings): void {
    this.settings = settings;
    this.route();
    this.mix();
  }

  close(): void {
    if (this.phase === 'closed') return;
    this.phase = 'closed';
    clearInterval(this.timer);
    this.abort.abort();
    this.graph.stopSending();
    for (const room of this.rooms) room?.disconnect().catch(() => {});
    this.encryption?.close();
    this.mixer.close();
    this.cues.close();
    this.graph.close();
  }

  /** Posts the transmit decision to the gate, renewing its lease. */
  private route(): void {
    const { settings } = this;
    if (this.phase === 'closed' || !settings) return;
    const held = Object.values(settings.keys);
    const muted = settings.mute || settings.deaf;
    const connected = this.phase === 'live' && this.awaySince === null;
    const route = selectRoute({
      connected,
      held,
      grants: ROUTE_KEYS.filter((_, n) => this.grants[n]?.publish === true),
      speech: true,
      muted,
    });
    const index = routeIndex(route);
    // A release off a held-key route keeps the air for the tail; a key going down, mute, deafen
    // and a room recovering from a loss end that route at once.
    const pressed = held.some((value) => !this.held.includes(value));
    const released = connected && this.posted > 0 && index <= 0 && !pressed && !muted;
    this.held = held;
    this.posted = index;
    const level = (settings.levels[SEAT_NAMES[this.id]] ?? 100) / 100;
    this.graph.route(index, level, released ? settings.tail / 1000 : 0);
  }

  private mix(): void {
    if (this.phase === 'closed' || !this.settings) return;
    const speakers = this.mixer.mix(this.settings);
    if (speakers) {
      this.cues.heard(this.state.speakers, speakers);
      this.change({ speakers });
    }
    this.cues.mix(this.settings, this.state.speakers);
  }

  private check(): void {
    if (this.phase === 'closed') throw new Error(MESSAGES.disconnected);
  }

  private change(fields: Partial<SessionState>): void {
    if (this.phase === 'closed') return;
    this.state = { ...this.state, ...fields };
    this.update(this.state);
  }

  private fail(message: string): void {
    if (this.phase === 'closed') return;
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

  /** Joins room n and names the player there; from then on the room reports its losses. */
  private async enter(n: ChannelIndex, token: string, livekit: LiveKit): Promise<void> {
    this.check();
    const room = this.makeRoom({ ...ROOM_OPTIONS, ...this.encryption?.roomOptions() }, livekit);
    this.rooms[n] = room;
    this.listen(room, n, livekit);
    // Before connecting, so that nothing is ever sent or played in the clear.
    if (this.encryption) await this.settle(room, room.setE2EEEnabled(true), livekit);
    if (this.access) {
      await this.settle(room, room.connect(this.access.url, token), livekit);
      this.watchLoss(room, livekit);
      await this.settle(room, room.localParticipant.setName(this.nickname), livekit);
    } else {
      await this.settle(
        room,
        room.connect(LAB_SERVER_URL, token, { rtcConfig: { iceServers: [] } }),
        livekit,
      );
      this.watchLoss(room, livekit);
    }
    this.refresh();
  }

  /** Publishes gate output n in room n, where the seat may speak. */
  private async publish(n: ChannelIndex, livekit: LiveKit): Promise<void> {
    const room = this.rooms[n];
    if (room && this.grants[n]?.publish) {
      await this.wait(
        room.localParticipant.publishTrack(this.graph.output(n), {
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
    if (this.phase === 'closed') {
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
        if (this.phase === 'closed' || !this.decryptable(publication)) return;
        const seat = this.peerId(participant.identity);
        this.mixer.add(n, track, seat < 0 ? null : SEAT_NAMES[seat]);
      })
      .on(RoomEvent.TrackUnsubscribed, (track: RemoteTrack) => this.mixer.remove(track))
      .on(RoomEvent.EncryptionError, () => this.undecryptable());
  }

  /**
   * Ends the session when a joined room stops carrying it. Watched only once the room's first
   * connection completed: a failed first connection ends connect() with its own error instead.
   */
  private watchLoss(room: Room, { RoomEvent }: LiveKit): void {
    followResumes(room, () => {
      if (this.phase === 'live') this.watch();
    });
    room.on(RoomEvent.ConnectionStateChanged, (state: ConnectionState) => {
      const loss = stateLoss(state);
      // While joining, and when the room is left, the loss ends the session at once.
      if (loss === 'roomDisconnected' || (loss && this.phase !== 'live')) this.fail(MESSAGES[loss]);
      else if (this.phase === 'live') this.watch();
    });
  }

  /**
   * A live room whose signalling resumes is given its client's own recovery, bounded, with the
   * air closed until the server answers; still unanswered at the bound, or lost, the session ends.
   * Asked on every tick and on each change of a room's state or resume; answers whether the
   * session goes on.
   */
  private watch(): boolean {
    const away = worstAway(this.rooms);
    if (away === null) {
      if (this.awaySince !== null) {
        this.awaySince = null;
        this.change({ reconnecting: false });
        this.route();
      }
      return true;
    }
    const now = Date.now();
    if (away === 'resuming' && this.awaySince === null) {
      this.awaySince = now;
      this.change({ reconnecting: true });
      this.route();
      return true;
    }
    if (away === 'resuming' && now - this.awaySince! < SIGNAL_RECOVERY_MS) return true;
    this.fail(MESSAGES.interrupted);
    return false;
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

  /** Asked once every room is joined, before the session goes live. */
  private anyTransportLost(): boolean {
    return this.rooms.some((room) => room !== null && transportLost(room));
  }

  private tick(): void {
    const now = Date.now();
    const beat = performance.now();
    // A gap on both clocks is a page starved of the processor (a game loading a level, say): the
    // rooms and the gate's lease decide, as after any late tick.
    if (now - this.lastTick - (beat - this.lastBeat) > STALL_LIMIT_MS) {
      this.fail(MESSAGES.paused);
      return;
    }
    if (!this.watch()) return;
    this.lastTick = now;
    this.lastBeat = beat;
    this.route();
    this.mix();
  }
}
