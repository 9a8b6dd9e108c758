// Test support: stand-ins for the browser's audio graph, capture and the LiveKit room client, for unit
// tests in node. They record what the session does to them in one shared log, so tests can check
// orderings.
import type { Room, RoomOptions } from 'livekit-client';
import { vi } from 'vitest';
import { deferred, type Deferred } from './promises';

export class FakeParam {
  value: number;
  readonly targets: [number, number, number][] = [];
  constructor(value: number) {
    this.value = value;
  }
  setTargetAtTime(target: number, start: number, constant: number) {
    this.targets.push([target, start, constant]);
    return this;
  }
}

export class FakeNode {
  readonly connections: [FakeNode, number][] = [];
  disconnected = false;
  constructor(readonly kind: string) {}
  connect(node: FakeNode, output = 0) {
    this.connections.push([node, output]);
    return node;
  }
  disconnect() {
    this.disconnected = true;
  }
}

export class FakeGain extends FakeNode {
  readonly gain: FakeParam;
  constructor(value = 1) {
    super('gain');
    this.gain = new FakeParam(value);
  }
}

export class FakeOscillator extends FakeNode {
  constructor(
    readonly ctx: FakeAudioContext,
    readonly options: { frequency: number },
  ) {
    super('oscillator');
    ctx.log.push(`oscillator ${options.frequency}`);
  }
  start() {
    this.ctx.log.push('oscillator start');
  }
}

export class FakeAnalyser extends FakeNode {
  fftSize = 2048;
  /** The samples the next read gives. */
  samples = new Float32Array(1024);
  constructor() {
    super('analyser');
  }
  getFloatTimeDomainData(buf: Float32Array) {
    buf.set(this.samples);
  }
}

export class FakePanner extends FakeNode {
  readonly pan = new FakeParam(0);
  constructor() {
    super('panner');
  }
}

export class FakeTrack {
  stopped = false;
  readonly listeners = new Map<string, () => void>();
  constructor(readonly log: string[]) {}
  stop() {
    this.stopped = true;
    this.log.push('track stop');
  }
  addEventListener(type: string, listener: () => void) {
    this.listeners.set(type, listener);
  }
}

export class FakeStream {
  constructor(readonly tracks: FakeTrack[]) {}
  getTracks() {
    return this.tracks;
  }
  getAudioTracks() {
    return this.tracks;
  }
}

export class FakeWorkletNode extends FakeNode {
  readonly posted: unknown[] = [];
  onprocessorerror: ((event: unknown) => void) | null = null;
  readonly port: {
    postMessage: (m: unknown) => void;
    onmessage: ((e: { data: unknown }) => void) | null;
  };
  constructor(
    readonly ctx: FakeAudioContext,
    readonly name: string,
    readonly options: unknown,
  ) {
    super('gate');
    ctx.gates.push(this);
    this.port = {
      postMessage: (m) => {
        this.posted.push(m);
        ctx.log.push(`gate ${JSON.stringify(m)}`);
      },
      onmessage: null,
    };
  }
}

export class FakeAudioContext {
  static last: FakeAudioContext;
  log: string[] = [];
  currentTime = 0;
  state: AudioContextState = 'suspended';
  onstatechange: (() => void) | null = null;
  /** What the next resume does; runs the context by default. */
  resumeWith: () => Promise<void> = () => Promise.resolve(this.setState('running'));
  /** Present only when a test gives this context an output choice. */
  setSinkId?: (id: string) => Promise<void>;
  readonly gates: FakeWorkletNode[] = [];
  readonly destination = new FakeNode('destination');
  readonly analysers: FakeAnalyser[] = [];
  readonly gains: FakeGain[] = [];
  readonly destinations: { node: FakeNode; track: FakeTrack }[] = [];
  /** What the next addModule does; resolves by default. */
  loadModule: (url: string) => Promise<void> = () => Promise.resolve();
  audioWorklet: { addModule(url: string): Promise<void> } | undefined = {
    addModule: (url) => {
      this.log.push('addModule');
      return this.loadModule(url);
    },
  };
  constructor(readonly options: unknown) {
    FakeAudioContext.last = this;
  }
  /** The runtime moving the context to another state, as its statechange event tells. */
  setState(state: AudioContextState) {
    this.state = state;
    this.onstatechange?.();
  }
  resume() {
    this.log.push('resume');
    return this.resumeWith();
  }
  close() {
    this.log.push('context close');
    this.setState('closed');
    return Promise.resolve();
  }
  createGain() {
    const gain = new FakeGain();
    this.gains.push(gain);
    return gain;
  }
  createAnalyser() {
    const meter = new FakeAnalyser();
    this.analysers.push(meter);
    return meter;
  }
  createStereoPanner() {
    return new FakePanner();
  }
  createMediaStreamSource() {
    return new FakeNode('source');
  }
  createMediaStreamDestination() {
    const node = new FakeNode('destination');
    const track = new FakeTrack(this.log);
    this.destinations.push({ node, track });
    return Object.assign(node, { stream: new FakeStream([track]) });
  }
}

type Handler = (...args: unknown[]) => void;

export class FakeRoom {
  readonly remoteParticipants = new Map<string, { identity: string; name?: string }>();
  readonly handlers = new Map<string, Handler[]>();
  connectArgs: unknown[] = [];
  /** The token it connects with, which names it in the log. */
  label = '';
  /** The pending first connection; the test settles it, or it settles at once when `autoConnect`. */
  pending: Deferred<void> | null = null;
  readonly localParticipant;
  /** The state of the room's one peer connection, as the client's engine reports it. */
  transport: RTCPeerConnectionState = 'connected';
  /** The client's connection state: connected once its first connection completes. */
  state = 'disconnected';
  readonly engineHandlers = new Map<string, Handler[]>();
  readonly engine = {
    pcManager: { publisher: { getConnectionState: () => this.transport } },
    /** Recovery attempts that failed, as the client's engine counts them. */
    reconnectAttempts: 0,
    client: { isDisconnected: false },
    on: (event: string, handler: Handler) => {
      this.engineHandlers.set(event, [...(this.engineHandlers.get(event) ?? []), handler]);
      return this.engine;
    },
  };
  constructor(
    readonly options: RoomOptions,
    readonly log: string[],
    readonly autoConnect: boolean,
  ) {
    this.localParticipant = {
      setName: async (name: string) => {
        log.push(`setName ${this.label} ${name}`);
      },
      publishTrack: async (_track: unknown, options: unknown) => {
        log.push(`publish ${this.label} ${JSON.stringify(options)}`);
      },
    };
  }
  async setE2EEEnabled(enabled: boolean) {
    this.log.push(`encryption ${enabled}`);
  }
  on(event: string, handler: Handler) {
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), handler]);
    return this;
  }
  emit(event: string, ...args: unknown[]) {
    for (const handler of this.handlers.get(event) ?? []) handler(...args);
  }
  /** Like the real client: the new connection state, then the event of the same name. */
  enter(state: 'signalReconnecting' | 'reconnecting' | 'disconnected') {
    this.state = state;
    this.emit('connectionStateChanged', state);
    this.emit(state);
  }
  /**
   * Like the real client when the server answers its resuming signalling connection: the room
   * stays SignalReconnecting while the client waits for its peer connections.
   */
  answer() {
    for (const handler of this.engineHandlers.get('signalResumed') ?? []) handler();
  }
  /** Like the real client after its own recovery succeeded. */
  recover() {
    this.state = 'connected';
    this.emit('connectionStateChanged', 'connected');
    this.emit('reconnected');
    for (const handler of this.engineHandlers.get('resumed') ?? []) handler();
  }
  connect(...args: unknown[]) {
    this.connectArgs = args;
    this.label = String(args[1]);
    this.log.push(`connect ${this.label}`);
    this.pending = deferred();
    this.pending.promise.then(
      () => (this.state = 'connected'),
      () => {},
    );
    if (this.autoConnect) this.pending.resolve();
    return this.pending.promise;
  }
  /** Like the real client: an attempt still running is cancelled, then Disconnected follows. */
  disconnect() {
    this.log.push(`disconnect ${this.label}`);
    this.pending?.reject(new Error('Client initiated disconnect'));
    this.enter('disconnected');
    return Promise.resolve();
  }
}

/** An encryption worker: records its script address and whether it was ended. */
export class FakeWorker {
  terminated = false;
  constructor(readonly address: string) {}
  terminate() {
    this.terminated = true;
  }
}

export interface Fakes {
  readonly log: string[];
  readonly rooms: FakeRoom[];
  readonly workers: FakeWorker[];
  readonly capture: FakeTrack;
  readonly factory: (options: RoomOptions) => Room;
  /** What getUserMedia does next; gives the fake capture by default. */
  getUserMedia: () => Promise<FakeStream>;
  /** Rooms made from now on connect at once unless this is false. */
  autoConnect: boolean;
}

/** Puts fake browser globals in place (undo with vi.unstubAllGlobals) and gives the room factory. */
export function installFakes(): Fakes {
  const log: string[] = [];
  const rooms: FakeRoom[] = [];
  const workers: FakeWorker[] = [];
  const capture = new FakeTrack(log);
  const fakes: Fakes = {
    log,
    rooms,
    workers,
    capture,
    autoConnect: true,
    getUserMedia: () => Promise.resolve(new FakeStream([capture])),
    factory: (options) => {
      const room = new FakeRoom(options, log, fakes.autoConnect);
      rooms.push(room);
      return room as unknown as Room;
    },
  };
  vi.stubGlobal(
    'AudioContext',
    class extends FakeAudioContext {
      constructor(options: unknown) {
        super(options);
        this.log = log;
      }
    },
  );
  vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
  vi.stubGlobal(
    'Worker',
    class extends FakeWorker {
      constructor(address: string) {
        super(address);
        workers.push(this);
      }
    },
  );
  vi.stubGlobal('OscillatorNode', FakeOscillator);
  vi.stubGlobal(
    'GainNode',
    class extends FakeGain {
      constructor(ctx: FakeAudioContext, options: { gain: number }) {
        super(options.gain);
        ctx.gains.push(this);
      }
    },
  );
  vi.stubGlobal('MediaStream', FakeStream);
  vi.stubGlobal('RTCPeerConnection', class {});
  vi.stubGlobal('navigator', {
    mediaDevices: {
      getUserMedia: (constraints: unknown) => {
        log.push(`getUserMedia ${JSON.stringify(constraints)}`);
        return fakes.getUserMedia();
      },
    },
  });
  return fakes;
}
