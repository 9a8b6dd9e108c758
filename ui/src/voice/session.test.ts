import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SeatAccess } from '../session/invitation';
import { INITIAL_SETTINGS as SETTINGS, type SessionSettings } from '../session/settings';
import {
  FakeAudioContext,
  FakeStream,
  installFakes,
  type FakeRoom,
  type Fakes,
} from '../testing/audio-and-rooms';
import { deferred } from '../testing/promises';
import { LAB_ORIGIN, LAB_SERVER_URL } from './lab';
import { UNDECRYPTABLE } from './encryption';
import { PageWorker } from './page-worker';
import { MESSAGES } from './messages';
import { ROOM_OPTIONS, VoiceSession } from './session';
import type { SessionState } from './types';

function accessFor(id: number): SeatAccess {
  const leader = id < 2;
  return {
    id,
    url: 'wss://voice.example.org',
    tokens: ['t0', leader ? 't1' : '', 't2'],
    expires: Date.now() + 3600_000,
    key: null,
  };
}

let fakes: Fakes;
let updates: SessionState[];
let failures: string[];

function session(
  id = 0,
  access: SeatAccess | null = accessFor(id),
  devices: [string, string] = ['', ''],
) {
  return new VoiceSession(
    id,
    (state) => updates.push(state),
    (message) => failures.push(message),
    access,
    'Nick',
    devices,
    fakes.factory,
  );
}

const LAB_KEY = Buffer.alloc(32, 7).toString('base64url');

/** The token service's answer: the token list, and the key in its header unless none. */
const labAnswer = (tokens: unknown, key: string | null = LAB_KEY) =>
  new Response(JSON.stringify(tokens), { headers: key === null ? {} : { 'X-Halvane-Key': key } });

/** The publication of a voice sent without encryption. */
const PLAIN = { isEncrypted: false };

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A received remote track as the room client hands it over. */
const track = (kind = 'audio') => ({
  kind,
  mediaStreamTrack: {},
  attach: () => ({ muted: false, play: () => Promise.resolve() }),
  detach: vi.fn(() => []),
});

beforeEach(() => {
  fakes = installFakes();
  updates = [];
  failures = [];
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:gate');
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => fakes.log.push('revoke'));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('connect', () => {
  it('joins the first room while the graph is built, then names and publishes one room at a time in channel order', async () => {
    const permission = deferred<FakeStream>();
    fakes.getUserMedia = () => permission.promise;
    const connecting = session(0, accessFor(0), ['mic-1', '']).connect();
    while (!fakes.log.includes('setName t0 Nick')) await flush();
    permission.resolve(new FakeStream([fakes.capture]));
    await connecting;
    expect(fakes.log).toEqual([
      'resume',
      'addModule',
      'revoke',
      'getUserMedia {"audio":{"deviceId":{"exact":"mic-1"},"echoCancellation":true,"noiseSuppression":true,"channelCount":1}}',
      'connect t0',
      'setName t0 Nick',
      'publish t0 {"source":"microphone","dtx":true}',
      'connect t1',
      'setName t1 Nick',
      'publish t1 {"source":"microphone","dtx":true}',
      'connect t2',
      'setName t2 Nick',
      'publish t2 {"source":"microphone","dtx":true}',
    ]);
    expect(fakes.rooms.map((r) => r.options)).toEqual([ROOM_OPTIONS, ROOM_OPTIONS, ROOM_OPTIONS]);
    expect(fakes.rooms[0].connectArgs).toEqual(['wss://voice.example.org', 't0']);
    const blob = vi.mocked(URL.createObjectURL).mock.calls[0][0] as Blob;
    expect(blob.type).toBe('text/javascript');
    expect(await blob.text()).toContain('halvane-gate');
  });

  it('publishes only where the seat may speak, wiring gate output n to room n', async () => {
    await session(5).connect();
    expect(fakes.log.filter((line) => /^(connect|publish)/.test(line))).toEqual([
      'connect t0',
      'publish t0 {"source":"microphone","dtx":true}',
      'connect t2',
    ]);
    const ctx = FakeAudioContext.last;
    const [gate] = ctx.gates;
    expect(gate.name).toBe('halvane-gate');
    expect(gate.options).toEqual({
      numberOfInputs: 1,
      numberOfOutputs: 3,
      outputChannelCount: [1, 1, 1],
      channelCount: 1,
      channelCountMode: 'explicit',
    });
    expect(gate.connections).toEqual([[ctx.destinations[0].node, 0]]);
    expect(updates.at(-1)?.members).toEqual([[5], [], [5]]);
  });

  it('revokes the module address when the gate fails to load', async () => {
    const s = session();
    FakeAudioContext.last.loadModule = () => Promise.reject(new Error('module refused'));
    await expect(s.connect()).rejects.toThrow('module refused');
    expect(fakes.log.filter((line) => !line.endsWith('t0') && !line.includes('t0 '))).toEqual([
      'resume',
      'addModule',
      'revoke',
    ]);
    expect(fakes.log.some((line) => line.startsWith('publish'))).toBe(false);
  });

  it.each([
    ['no audio worklet', () => (FakeAudioContext.last.audioWorklet = undefined)],
    ['no microphone capture', () => vi.stubGlobal('navigator', {})],
    ['no peer connections', () => vi.stubGlobal('RTCPeerConnection', undefined)],
  ])('refuses a window with %s', async (_, take) => {
    const s = session();
    take();
    await expect(s.connect()).rejects.toThrow(MESSAGES.captureUnavailable);
    expect(fakes.rooms).toHaveLength(0);
  });

  it('in lab mode asks the token service, then joins the lab server with no ICE servers and no name', async () => {
    const fetch = vi.fn(async () => labAnswer(['l0', null, 'l2']));
    vi.stubGlobal('fetch', fetch);
    await session(3, null).connect();
    expect(fetch).toHaveBeenCalledWith(
      `${LAB_ORIGIN}/seat/3`,
      expect.objectContaining({ method: 'POST' }),
    );
    const init = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(init[1].headers).toEqual({ 'X-Halvane': 'local' });
    expect(fakes.rooms.map((r) => r.connectArgs)).toEqual([
      [LAB_SERVER_URL, 'l0', { rtcConfig: { iceServers: [] } }],
      [LAB_SERVER_URL, 'l2', { rtcConfig: { iceServers: [] } }],
    ]);
    expect(fakes.log.some((line) => line.startsWith('setName'))).toBe(false);
    // The lab's session is encrypted with the key it hands out.
    expect(fakes.log.filter((line) => line.startsWith('encryption'))).toHaveLength(2);
  });

  it.each([
    ['without a key', null],
    ['with a key of 16 bytes', LAB_KEY.slice(0, 22)],
  ])('fails loudly when the lab answers %s', async (_, key) => {
    vi.stubGlobal('fetch', async () => labAnswer(['l0', null, 'l2'], key));
    await expect(session(3, null).connect()).rejects.toThrow(
      'The lab token service answered without a session key',
    );
    expect(fakes.rooms).toHaveLength(0);
  });

  it('cancels the lab token request when closed meanwhile', async () => {
    let signal: AbortSignal | undefined;
    vi.stubGlobal('fetch', (_: string, init: RequestInit) => {
      signal = init.signal ?? undefined;
      return new Promise((_resolve, reject) =>
        signal?.addEventListener('abort', () => reject(new Error('aborted'))),
      );
    });
    const s = session(4, null);
    const connecting = s.connect();
    await flush();
    s.close();
    await expect(connecting).rejects.toThrow(MESSAGES.disconnected);
    expect(signal?.aborted).toBe(true);
    expect(failures).toEqual([]);
  });

  it.each([
    ['no pass at all', 3, [null, '', null]],
    ['no squad pass', 3, ['', null, 'l2']],
    ['no radio pass for a leader', 1, ['l0', null, 'l2']],
    ['no All Players pass', 6, ['l0', '', '']],
  ])(
    'says "Seat unavailable" when the lab answers %s, before the microphone opens',
    async (_, id, answer) => {
      vi.stubGlobal('fetch', async () => labAnswer(answer));
      await expect(session(id, null).connect()).rejects.toThrow(MESSAGES.seatUnavailable);
      expect(fakes.log.some((line) => line.startsWith('getUserMedia'))).toBe(false);
      expect(fakes.rooms).toHaveLength(0);
    },
  );

  it('says "Seat unavailable" when the token service refuses', async () => {
    vi.stubGlobal('fetch', async () => new Response('busy', { status: 503 }));
    await expect(session(3, null).connect()).rejects.toThrow(MESSAGES.seatUnavailable);
  });

  it.each([
    ['in the desktop window plays a 600 Hz tone at 0.2 instead of the microphone', true],
    ['in a browser is ignored', false],
  ])('the test flag %s', async (_, desktop) => {
    const bridge = { invoke: async () => null, listen: async () => () => {} };
    vi.stubGlobal('window', {
      __halvaneTestSource: true,
      __HALVANE_HOST__: desktop ? bridge : undefined,
    });
    await session().connect();
    const opened = fakes.log.filter((line) => /^(oscillator|getUserMedia)/.test(line));
    if (desktop) {
      expect(opened).toEqual(['oscillator 600', 'oscillator start']);
      const [mic, tone] = FakeAudioContext.last.gains;
      expect(tone.gain.value).toBe(0.2);
      expect(tone.connections[0][0]).toBe(mic);
    } else {
      expect(opened).toEqual([expect.stringMatching(/^getUserMedia/)]);
    }
  });

  it('maps gate reports to the sent output and a time-out to a failure', async () => {
    await session().connect();
    const [gate] = FakeAudioContext.last.gates;
    gate.port.onmessage?.({ data: 2 });
    expect(updates.at(-1)?.sending).toBe(2);
    gate.port.onmessage?.({ data: 'expired' });
    gate.port.onmessage?.({ data: 'expired' });
    expect(failures).toEqual([MESSAGES.timedOut]);
    expect(fakes.capture.stopped).toBe(true);
  });
});

describe('close during connect', () => {
  it('stops a capture granted after the close, leaves the room joined meanwhile, ends with "Disconnected" and reports no failure', async () => {
    const permission = deferred<FakeStream>();
    fakes.getUserMedia = () => permission.promise;
    const s = session();
    const connecting = s.connect();
    while (!fakes.log.includes('setName t0 Nick')) await flush();
    s.close();
    permission.resolve(new FakeStream([fakes.capture]));
    await expect(connecting).rejects.toThrow(MESSAGES.disconnected);
    expect(fakes.capture.stopped).toBe(true);
    expect(fakes.rooms).toHaveLength(1);
    expect(fakes.log).toContain('disconnect t0');
    expect(fakes.log.some((line) => line.startsWith('publish'))).toBe(false);
    expect(failures).toEqual([]);
  });

  it('disconnects a room still connecting and reports no failure', async () => {
    fakes.autoConnect = false;
    const s = session();
    const connecting = s.connect();
    while (!fakes.rooms[0]?.pending) await flush();
    s.close();
    await expect(connecting).rejects.toThrow();
    expect(fakes.log.slice(-4)).toEqual([
      'gate {"route":-1}',
      'track stop',
      'disconnect t0',
      'context close',
    ]);
    expect(failures).toEqual([]);
  });

  it('leaves a room whose connection completed just before the close with "Disconnected"', async () => {
    fakes.autoConnect = false;
    const s = session();
    const connecting = s.connect();
    await flush();
    fakes.rooms[0].pending?.resolve();
    s.close();
    await expect(connecting).rejects.toThrow(MESSAGES.disconnected);
    expect(fakes.log.filter((line) => line === 'disconnect t0')).toHaveLength(2);
    expect(fakes.log.some((line) => line.startsWith('setName'))).toBe(false);
    expect(failures).toEqual([]);
  });

  it('fails once when a joined room reconnects while a later room still connects', async () => {
    const s = session();
    fakes.autoConnect = false;
    const connecting = s.connect();
    await flush();
    fakes.rooms[0].pending?.resolve();
    await flush();
    expect(fakes.log.at(-1)).toBe('connect t1');
    fakes.rooms[0].enter('reconnecting');
    await expect(connecting).rejects.toThrow();
    expect(failures).toEqual([MESSAGES.interrupted]);
    expect(fakes.log).toContain('disconnect t1');
    expect(fakes.capture.stopped).toBe(true);
    expect(fakes.rooms).toHaveLength(2);
  });

  it('never goes live after a joined room lost its transport while later rooms connected', async () => {
    const s = session();
    fakes.autoConnect = false;
    const connecting = s.connect();
    for (const n of [0, 1, 2]) {
      while (!fakes.rooms[n]?.pending) await flush();
      if (n === 1) fakes.rooms[0].transport = 'disconnected';
      fakes.rooms[n].pending?.resolve();
    }
    await expect(connecting).rejects.toThrow(MESSAGES.disconnected);
    expect(failures).toEqual([MESSAGES.interrupted]);
    expect(fakes.capture.stopped).toBe(true);
  });

  it('lets a refused first connection end connect() with its own error, not a failure', async () => {
    fakes.autoConnect = false;
    const s = session();
    const connecting = s.connect();
    await flush();
    fakes.rooms[0].enter('disconnected');
    fakes.rooms[0].pending?.reject(new Error('could not establish signal connection'));
    await expect(connecting).rejects.toThrow('could not establish signal connection');
    expect(failures).toEqual([]);
  });
});

describe('live session', () => {
  async function live(id = 0) {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    const s = session(id);
    await s.connect();
    return s;
  }

  it.each([
    [2500, []],
    [2501, [MESSAGES.paused]],
  ])('treats a gap of %i ms between ticks accordingly', async (gap, expected) => {
    const s = await live();
    s.configure(SETTINGS);
    vi.advanceTimersByTime(300);
    vi.setSystemTime(Date.now() + gap - 100);
    vi.advanceTimersByTime(100);
    expect(failures).toEqual(expected);
    vi.advanceTimersByTime(3000);
    expect(failures).toEqual(expected);
  });

  it.each<[string, number, Partial<SessionSettings>, number]>([
    ['nothing held', 0, {}, 0],
    ['the radio key', 0, { keys: { native1: 'Mouse4' } }, 1],
    ['two different keys', 0, { keys: { native1: 'Mouse4', KeyB: 'Mouse5' } }, -1],
    ['a key the seat may not use', 2, { keys: { p1: 'Mouse5' } }, -1],
    ['deaf alone', 2, { deaf: true }, -1],
    ['mute alone', 2, { mute: true }, -1],
    ['deaf, the radio key held', 0, { deaf: true, keys: { native1: 'Mouse4' } }, -1],
    ['mute, the radio key held', 0, { mute: true, keys: { native1: 'Mouse4' } }, -1],
  ])('posts the route on every tick: %s', async (_, id, change, route) => {
    const s = await live(id);
    s.configure({ ...SETTINGS, ...change });
    vi.advanceTimersByTime(200);
    const gate = FakeAudioContext.last.gates[0];
    expect(gate.posted.slice(-3)).toEqual([{ route }, { route }, { route }]);
  });

  it.each(['deaf', 'mute'] as const)(
    'brings the voice back once %s is switched off',
    async (key) => {
      const s = await live(0);
      const gate = FakeAudioContext.last.gates[0];
      const held = { ...SETTINGS, keys: { native1: 'Mouse4' as const } };
      s.configure({ ...held, [key]: true });
      s.configure(held);
      s.configure({ ...SETTINGS, [key]: true });
      s.configure(SETTINGS);
      expect(gate.posted.slice(-4)).toEqual([
        { route: -1 },
        { route: 1 },
        { route: -1 },
        { route: 0 },
      ]);
    },
  );

  it('posts nothing to a gate that does not exist yet, and -1 once it does until joined', async () => {
    fakes.autoConnect = false;
    const resumed = deferred();
    const s = session();
    FakeAudioContext.last.resumeWith = () => resumed.promise;
    s.configure(SETTINGS);
    const connecting = s.connect();
    s.configure(SETTINGS);
    FakeAudioContext.last.setState('running');
    resumed.resolve();
    await flush();
    expect(fakes.log.filter((line) => line.startsWith('gate'))).toEqual([]);
    s.configure(SETTINGS);
    expect(FakeAudioContext.last.gates[0].posted).toEqual([{ route: -1 }]);
    fakes.rooms[0].pending?.resolve();
    s.close();
    await expect(connecting).rejects.toThrow();
  });

  it('chooses the headphone device where the context can, before asking for tokens', async () => {
    const s = session(0, accessFor(0), ['', 'spk-1']);
    FakeAudioContext.last.setSinkId = async (id) => void fakes.log.push(`setSinkId ${id}`);
    await s.connect();
    expect(fakes.log.slice(0, 3)).toEqual(['resume', 'setSinkId spk-1', 'addModule']);
  });

  it('refuses a headphone device where the context cannot choose one', async () => {
    const s = session(0, accessFor(0), ['', 'spk-1']);
    await expect(s.connect()).rejects.toThrow(
      'This window cannot choose a headphone device. Use the system default.',
    );
    expect(fakes.log).toEqual(['resume']);
  });

  it('sets the microphone level from the own seat name', async () => {
    const s = await live(0);
    const mic = FakeAudioContext.last.gains[0];
    s.configure({ ...SETTINGS, levels: { ...SETTINGS.levels, Ivo: 0 } });
    expect(mic.gain.value).toBe(0);
    s.configure({ ...SETTINGS, levels: { 0: 85, 1: 72, 2: 65 } });
    expect(mic.gain.value).toBe(1);
  });

  describe('the audio engine stopping', () => {
    it('a gate whose processor fails ends the session once', async () => {
      await live();
      const [gate] = FakeAudioContext.last.gates;
      gate.onprocessorerror?.({});
      gate.onprocessorerror?.({});
      expect(failures).toEqual([MESSAGES.audioStopped]);
      expect(fakes.capture.stopped).toBe(true);
    });

    it.each<[string, string, () => Promise<void>, number]>([
      [
        'suspended, and the resume is refused',
        'suspended',
        () => Promise.reject(new Error('no')),
        2,
      ],
      ['interrupted, and the resume leaves it so', 'interrupted', () => Promise.resolve(), 2],
      ['closed by the runtime', 'closed', () => Promise.resolve(), 1],
    ])('a context %s ends the session once', async (_, stopped, resume, resumes) => {
      await live();
      const ctx = FakeAudioContext.last;
      ctx.resumeWith = resume;
      ctx.setState(stopped as AudioContextState);
      await flush();
      expect(failures).toEqual([MESSAGES.audioStopped]);
      expect(fakes.log.filter((line) => line === 'resume')).toHaveLength(resumes);
    });

    it('a context the window suspends is resumed once, and the session goes on', async () => {
      const s = await live();
      s.configure(SETTINGS);
      const ctx = FakeAudioContext.last;
      ctx.setState('suspended');
      await flush();
      expect(ctx.state).toBe('running');
      vi.advanceTimersByTime(3000);
      expect(failures).toEqual([]);
      expect(fakes.log.filter((line) => line === 'resume')).toHaveLength(2);
    });

    it('a context that stops while the rooms are joined ends the join', async () => {
      fakes.autoConnect = false;
      const connecting = session().connect();
      await flush();
      FakeAudioContext.last.resumeWith = () => Promise.reject(new Error('no device'));
      FakeAudioContext.last.setState('suspended');
      await expect(connecting).rejects.toThrow();
      expect(failures).toEqual([MESSAGES.audioStopped]);
    });
  });

  it.each([
    [
      'a signal-only resume',
      (room: FakeRoom) => room.enter('signalReconnecting'),
      MESSAGES.interrupted,
    ],
    ['a full reconnection', (room: FakeRoom) => room.enter('reconnecting'), MESSAGES.interrupted],
    ['a room left', (room: FakeRoom) => room.enter('disconnected'), MESSAGES.roomDisconnected],
    [
      'unanswered connectivity checks',
      (room: FakeRoom) => (room.transport = 'disconnected'),
      MESSAGES.interrupted,
    ],
    ['a failed transport', (room: FakeRoom) => (room.transport = 'failed'), MESSAGES.interrupted],
  ])(
    'ends on %s in any joined room, within a tick, releasing everything',
    async (_, lose, message) => {
      await live(0);
      lose(fakes.rooms[2]);
      vi.advanceTimersByTime(100);
      expect(failures).toEqual([message]);
      expect(fakes.capture.stopped).toBe(true);
      expect(fakes.log.filter((line) => /^disconnect t[012]$/.test(line))).toEqual([
        'disconnect t0',
        'disconnect t1',
        'disconnect t2',
      ]);
      fakes.rooms[0].transport = 'failed';
      vi.advanceTimersByTime(1000);
      expect(failures).toEqual([message]);
    },
  );

  it('keeps going while the transports connect or wait unused', async () => {
    await live(0);
    fakes.rooms[1].transport = 'connecting';
    fakes.rooms[2].transport = 'new';
    vi.advanceTimersByTime(1000);
    expect(failures).toEqual([]);
  });

  it('ends with a failure when the capture track ends, once', async () => {
    await live();
    fakes.capture.listeners.get('ended')?.();
    fakes.rooms[0].enter('disconnected');
    expect(failures).toEqual([MESSAGES.microphoneGone]);
  });

  it('keeps one feed per received audio track, named by seat, until unsubscribed or closed', async () => {
    const s = await live(2);
    const [squad, all] = fakes.rooms;
    const [a, b, c, video] = [track('audio'), track('audio'), track('audio'), track('video')];
    squad.emit('trackSubscribed', a, PLAIN, { identity: 'seat3' });
    squad.emit('trackSubscribed', video, PLAIN, { identity: 'seat3' });
    all.emit('trackSubscribed', b, PLAIN, { identity: 'seat0' });
    all.emit('trackSubscribed', c, PLAIN, { identity: 'observer' });
    expect(s.probe.feeds().map((f) => [f.i, f.name])).toEqual([
      [0, 'Ellis'],
      [2, 'Ivo'],
      [2, null],
    ]);
    squad.emit('trackUnsubscribed', a);
    squad.emit('trackUnsubscribed', video);
    expect(a.detach).toHaveBeenCalledOnce();
    expect(s.probe.feeds().length).toBe(2);
    s.close();
    expect(s.probe.feeds().length).toBe(0);
    expect([b.detach, c.detach].map((d) => d.mock.calls.length)).toEqual([1, 1]);
    squad.emit('trackSubscribed', a, PLAIN, { identity: 'seat3' });
    expect(s.probe.feeds().length).toBe(0);
  });

  describe('speakers', () => {
    /** Seat 2 live, hearing Ellis (seat 3) in the squad room; the meter of that feed. */
    async function hearingEllis() {
      const s = await live(2);
      s.configure(SETTINGS);
      const squad = fakes.rooms[0];
      squad.remoteParticipants.set('seat3', { identity: 'seat3', name: 'E' });
      squad.emit('participantConnected');
      const ellis = track();
      squad.emit('trackSubscribed', ellis, PLAIN, { identity: 'seat3' });
      return { s, squad, ellis, meter: FakeAudioContext.last.analysers[0] };
    }
    const ctx = () => FakeAudioContext.last;
    /** Ticks for `ms` with the audio clock running alongside. */
    function run(ms: number) {
      for (let t = 0; t < ms; t += 100) {
        ctx().currentTime += 0.1;
        vi.advanceTimersByTime(100);
      }
    }

    it('are reported when they change and never while feeds stay as they were', async () => {
      const { meter } = await hearingEllis();
      let seen = updates.length;
      run(1000);
      expect(updates).toHaveLength(seen);
      meter.samples.fill(0.2);
      run(1000);
      expect(updates.slice(seen).map((u) => u.speakers)).toEqual([[['Ellis'], [], []]]);
      seen = updates.length;
      meter.samples.fill(0);
      run(1000);
      expect(updates.slice(seen).map((u) => u.speakers)).toEqual([[[], [], []]]);
    });

    it('of a participant who leaves are dropped with the feed, and members shrink', async () => {
      const { s, squad, ellis, meter } = await hearingEllis();
      meter.samples.fill(0.2);
      run(200);
      expect(updates.at(-1)).toMatchObject({
        members: [[2, 3], [], [2]],
        speakers: [['Ellis'], [], []],
      });
      // The room client as a participant leaves: the map first, each track unsubscribed, then the event.
      squad.remoteParticipants.delete('seat3');
      squad.emit('trackUnsubscribed', ellis);
      squad.emit('participantDisconnected');
      expect(s.probe.feeds().length).toBe(0);
      expect(ellis.detach).toHaveBeenCalledOnce();
      expect(updates.at(-1)?.members).toEqual([[2], [], [2]]);
      expect(updates.at(-1)?.aliases).toEqual({});
      const left = updates.length;
      run(1000);
      expect(updates.slice(left).map((u) => u.speakers)).toEqual([[[], [], []]]);
    });
  });

  it('closes in order and calls neither callback afterwards', async () => {
    const s = await live(2);
    s.configure(SETTINGS);
    fakes.log.length = 0;
    const seen = updates.length;
    s.close();
    s.close();
    expect(fakes.log).toEqual([
      'gate {"route":-1}',
      'track stop',
      'disconnect t0',
      'disconnect t2',
      'context close',
    ]);
    fakes.rooms[0].enter('reconnecting');
    fakes.rooms[0].emit('participantConnected');
    FakeAudioContext.last.gates[0].port.onmessage?.({ data: 0 });
    vi.advanceTimersByTime(5000);
    expect(failures).toEqual([]);
    expect(updates).toHaveLength(seen);
  });
});

describe('an encrypted session', () => {
  const KEY = Uint8Array.from({ length: 32 }, (_, i) => i);
  const encrypted = (id: number) => session(id, { ...accessFor(id), key: KEY });

  it.each([
    ['hands encoded media to a worker itself', true],
    ['would transfer encoded streams to a worker', false],
  ])(
    'an engine that %s: each room has its own worker on one shared key, turned on before the room connects',
    async (_, scriptTransforms) => {
      if (scriptTransforms) vi.stubGlobal('RTCRtpScriptTransform', class {});
      const terminate = vi.spyOn(PageWorker.prototype, 'terminate');
      const s = encrypted(0);
      await s.connect();
      expect(fakes.log.filter((line) => /^(encryption|connect)/.test(line))).toEqual([
        'encryption true',
        'connect t0',
        'encryption true',
        'connect t1',
        'encryption true',
        'connect t2',
      ]);
      const options = fakes.rooms.map(
        (r) => r.options.e2ee as { keyProvider: unknown; worker: unknown },
      );
      expect(new Set(options.map((o) => o.keyProvider)).size).toBe(1);
      const workers = options.map((o) => o.worker);
      expect(new Set(workers).size).toBe(3);
      if (scriptTransforms) {
        expect(workers).toEqual(fakes.workers);
        // The worker script is the library's, started from a Blob URL made from this document.
        const blobs = vi.mocked(URL.createObjectURL).mock.calls.map(([b]) => b as Blob);
        const scripts = await Promise.all(blobs.map((b) => b.text()));
        const worker = blobs[scripts.findIndex((t) => t.includes('onrtctransform'))];
        expect(worker.type).toBe('text/javascript');
      } else {
        expect(fakes.workers).toEqual([]);
        expect(workers.every((w) => w instanceof PageWorker)).toBe(true);
      }
      s.close();
      if (scriptTransforms)
        expect(fakes.workers.map((w) => w.terminated)).toEqual([true, true, true]);
      else expect(terminate).toHaveBeenCalledTimes(3);
    },
  );

  it('a plain session makes no worker and turns nothing on', async () => {
    await session(0).connect();
    expect(fakes.workers).toEqual([]);
    expect(fakes.log.some((line) => line.startsWith('encryption'))).toBe(false);
  });

  it('plays no voice published in the clear and says so once; the session goes on', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    const s = encrypted(2);
    await s.connect();
    const [squad, all] = fakes.rooms;
    squad.emit('trackSubscribed', track(), { isEncrypted: false }, { identity: 'seat3' });
    expect(s.probe.feeds().length).toBe(0);
    expect(updates.at(-1)?.notice).toBe(UNDECRYPTABLE);
    const seen = updates.length;
    all.emit('encryptionError', new Error('invalid key'), { identity: 'seat0' });
    expect(updates).toHaveLength(seen);
    squad.emit('trackSubscribed', track(), { isEncrypted: true }, { identity: 'seat4' });
    expect(s.probe.feeds().map((f) => f.name)).toEqual(['Dale']);
    vi.advanceTimersByTime(1000);
    expect(failures).toEqual([]);
  });

  it('a plain session plays no encrypted voice either, and says so', async () => {
    const s = session(2);
    await s.connect();
    fakes.rooms[0].emit('trackSubscribed', track(), { isEncrypted: true }, { identity: 'seat3' });
    expect(s.probe.feeds().length).toBe(0);
    expect(updates.at(-1)?.notice).toBe(UNDECRYPTABLE);
    s.close();
  });

  it('says so on a decryption failure alone', async () => {
    const s = encrypted(2);
    await s.connect();
    fakes.rooms[1].emit('encryptionError', new Error('invalid key'), undefined);
    expect(updates.at(-1)?.notice).toBe(UNDECRYPTABLE);
    expect(failures).toEqual([]);
    s.close();
  });
});
