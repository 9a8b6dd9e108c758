import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { INITIAL_SETTINGS as SETTINGS, type SessionSettings } from '../session/settings';
import {
  FakeAudioContext,
  FakeStream,
  type FakeRoom,
  type Fakes,
} from '../testing/audio-and-rooms';
import { deferred } from '../testing/promises';
import { accessFor, flush, releaseVoiceRig, voiceRig, type VoiceRig } from '../testing/voice-rig';
import { LAB_ORIGIN, LAB_SERVER_URL } from './lab';
import { UNDECRYPTABLE } from './encryption';
import { PageWorker } from './page-worker';
import { MESSAGES } from './messages';
import { SIGNAL_RECOVERY_MS } from './room-watch';
import { ROOM_OPTIONS, TICK_MS } from './session';
import type { SessionState } from './types';

let fakes: Fakes;
let updates: SessionState[];
let failures: string[];
let session: VoiceRig['session'];
let live: VoiceRig['live'];

const LAB_KEY = Buffer.alloc(32, 7).toString('base64url');

/** The token service's answer: the token list, and the key in its header unless none. */
const labAnswer = (tokens: unknown, key: string | null = LAB_KEY) =>
  new Response(JSON.stringify(tokens), { headers: key === null ? {} : { 'X-Halvane-Key': key } });

/** The publication of a voice sent without encryption. */
const PLAIN = { isEncrypted: false };

/** A received remote track as the room client hands it over. */
const track = (kind = 'audio') => ({
  kind,
  mediaStreamTrack: {},
  attach: () => ({ muted: false, play: () => Promise.resolve() }),
  detach: vi.fn(() => []),
});

beforeEach(() => {
  ({ fakes, updates, failures, session, live } = voiceRig());
});

afterEach(releaseVoiceRig);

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
    while (!fakes.rooms[0]?.pending) await flush();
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
    while (!fakes.rooms[0]?.pending) await flush();
    fakes.rooms[0].pending?.resolve();
    while (!fakes.rooms[1]?.pending) await flush();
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
    while (!fakes.rooms[0]?.pending) await flush();
    fakes.rooms[0].enter('disconnected');
    fakes.rooms[0].pending?.reject(new Error('could not establish signal connection'));
    await expect(connecting).rejects.toThrow('could not establish signal connection');
    expect(failures).toEqual([]);
  });
});

describe('live session', () => {
  it.each<[string, number, boolean, string[]]>([
    ['2500 ms on the wall clock alone', 2500, false, []],
    ['2501 ms on the wall clock alone: the machine slept', 2501, false, [MESSAGES.paused]],
    ['10 s on both clocks: the page was starved', 10_000, true, []],
  ])('treats a gap of %s between ticks accordingly', async (_, gap, starved, expected) => {
    const s = await live();
    s.configure(SETTINGS);
    vi.advanceTimersByTime(300);
    // The page's monotonic clock runs on real time here; a starved page's moves with the wall clock.
    const monotonic = performance.now.bind(performance);
    const clock = vi.spyOn(performance, 'now');
    if (starved) clock.mockImplementation(() => monotonic() + gap);
    vi.setSystemTime(Date.now() + gap - 100);
    vi.advanceTimersByTime(100);
    expect(failures).toEqual(expected);
    vi.advanceTimersByTime(3000);
    expect(failures).toEqual(expected);
    clock.mockRestore();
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

  it.each<[string, Partial<SessionSettings>, Partial<SessionSettings>, object]>([
    ['a release to the squad channel', {}, {}, { route: 0, tail: 0.15 }],
    ['a release with the tail at 400 ms', { tail: 400 }, { tail: 400 }, { route: 0, tail: 0.4 }],
    ['a release with the tail off', { tail: 0 }, { tail: 0 }, { route: 0 }],
    [
      'the other key going down',
      {},
      { keys: { native1: 'Mouse4', native2: 'Mouse5' } },
      { route: -1 },
    ],
    ['a swap to the other key', {}, { keys: { native2: 'Mouse5' } }, { route: 2 }],
    ['mute with the release', {}, { mute: true }, { route: -1 }],
    ['deafen with the release', {}, { deaf: true }, { route: -1 }],
  ])('tells the gate the release tail only on a release: %s', async (_, before, after, posted) => {
    const s = await live(0);
    const gate = FakeAudioContext.last.gates[0];
    s.configure({ ...SETTINGS, ...before, keys: { native1: 'Mouse4' } });
    s.configure({ ...SETTINGS, ...after });
    expect(gate.posted.slice(-2)).toEqual([{ route: 1 }, posted]);
    // The renewals that follow carry no tail: a tail is started by the change of route alone.
    vi.advanceTimersByTime(100);
    expect(gate.posted.at(-1)).toEqual({ route: (posted as { route: number }).route });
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

  it.each<[string, (room: FakeRoom) => void]>([
    ['a full reconnection', (room) => room.enter('reconnecting')],
    ['unanswered connectivity checks', (room) => (room.transport = 'disconnected')],
    ['a failed transport', (room) => (room.transport = 'failed')],
  ])('ends on %s in any joined room within a tick, releasing everything', async (_, lose) => {
    await live(0);
    lose(fakes.rooms[2]);
    vi.advanceTimersByTime(TICK_MS);
    expect(failures).toEqual([MESSAGES.interrupted]);
    expect(fakes.capture.stopped).toBe(true);
    expect(fakes.log.filter((line) => /^disconnect t[012]$/.test(line))).toEqual([
      'disconnect t0',
      'disconnect t1',
      'disconnect t2',
    ]);
    fakes.rooms[0].transport = 'failed';
    vi.advanceTimersByTime(1000);
    expect(failures).toEqual([MESSAGES.interrupted]);
  });

  it('rides out a signalling resume within the bound: air closed and "reconnecting" meanwhile', async () => {
    const s = await live(0);
    s.configure({ ...SETTINGS, keys: { native1: 'Mouse4' } });
    const gate = FakeAudioContext.last.gates[0];
    fakes.rooms[1].enter('signalReconnecting');
    expect(updates.at(-1)?.reconnecting).toBe(true);
    expect(gate.posted.at(-1)).toEqual({ route: -1 });
    vi.advanceTimersByTime(SIGNAL_RECOVERY_MS - TICK_MS);
    expect(gate.posted.at(-1)).toEqual({ route: -1 });
    fakes.rooms[1].recover();
    expect(updates.at(-1)?.reconnecting).toBe(false);
    expect(gate.posted.at(-1)).toEqual({ route: 1 });
    vi.advanceTimersByTime(5000);
    expect(failures).toEqual([]);
    // A later resume gets the whole bound again, and no more.
    fakes.rooms[0].enter('signalReconnecting');
    vi.advanceTimersByTime(SIGNAL_RECOVERY_MS - TICK_MS);
    expect(failures).toEqual([]);
    vi.advanceTimersByTime(2 * TICK_MS);
    expect(failures).toEqual([MESSAGES.interrupted]);
  });

  it('counts a resume as done once the server answers it, while the client still waits for its media', async () => {
    const s = await live(0);
    s.configure({ ...SETTINGS, keys: { native1: 'Mouse4' } });
    const gate = FakeAudioContext.last.gates[0];
    const room = fakes.rooms[1];
    room.enter('signalReconnecting');
    vi.advanceTimersByTime(SIGNAL_RECOVERY_MS - TICK_MS);
    room.answer();
    expect(updates.at(-1)?.reconnecting).toBe(false);
    expect(gate.posted.at(-1)).toEqual({ route: 1 });
    // The client's own two seconds' wait for its peer connections runs past the bound.
    vi.advanceTimersByTime(2000);
    expect(failures).toEqual([]);
    room.recover();
    vi.advanceTimersByTime(5000);
    expect(failures).toEqual([]);
    expect(updates.at(-1)?.reconnecting).toBe(false);
  });

  it.each<[string, (room: FakeRoom) => void, number]>([
    ['fails after all', (room) => (room.engine.reconnectAttempts = 1), TICK_MS],
    ['loses its media', (room) => (room.transport = 'failed'), TICK_MS],
    [
      'loses its signalling connection again',
      (room) => (room.engine.client.isDisconnected = true),
      SIGNAL_RECOVERY_MS,
    ],
  ])('ends an answered resume that %s, within a tick or at the bound', async (_, lose, within) => {
    await live(0);
    const room = fakes.rooms[1];
    room.enter('signalReconnecting');
    room.answer();
    vi.advanceTimersByTime(300);
    lose(room);
    vi.advanceTimersByTime(within - TICK_MS);
    expect(failures).toEqual([]);
    vi.advanceTimersByTime(2 * TICK_MS);
    expect(failures).toEqual([MESSAGES.interrupted]);
  });

  it('gives a later resume no answer of an earlier one', async () => {
    await live(0);
    const room = fakes.rooms[1];
    room.enter('signalReconnecting');
    room.answer();
    room.recover();
    room.enter('signalReconnecting');
    expect(updates.at(-1)?.reconnecting).toBe(true);
    vi.advanceTimersByTime(SIGNAL_RECOVERY_MS + TICK_MS);
    expect(failures).toEqual([MESSAGES.interrupted]);
  });

  it('resumes a lost signalling connection at once, with no random wait', () => {
    expect(ROOM_OPTIONS.reconnectPolicy?.nextRetryDelayInMs({ retryCount: 0, elapsedMs: 0 })).toBe(
      0,
    );
  });

  it('ends a resume once its media is lost', async () => {
    await live(0);
    fakes.rooms[1].enter('signalReconnecting');
    vi.advanceTimersByTime(300);
    fakes.rooms[1].transport = 'disconnected';
    vi.advanceTimersByTime(TICK_MS);
    expect(failures).toEqual([MESSAGES.interrupted]);
  });

  it('ends on the first failed recovery attempt, as against a server that refuses', async () => {
    await live(0);
    fakes.rooms[1].enter('signalReconnecting');
    vi.advanceTimersByTime(300);
    expect(failures).toEqual([]);
    fakes.rooms[1].engine.reconnectAttempts = 1;
    vi.advanceTimersByTime(TICK_MS);
    expect(failures).toEqual([MESSAGES.interrupted]);
  });

  it('ends within a tick when a joined room is left', async () => {
    await live(0);
    fakes.rooms[2].enter('disconnected');
    expect(failures).toEqual([MESSAGES.roomDisconnected]);
    expect(fakes.capture.stopped).toBe(true);
  });

  it('keeps going while the transports connect or wait unused', async () => {
    await live(0);
    fakes.rooms[1].transport = 'connecting';
    fakes.rooms[2].transport = 'new';
    vi.advanceTimersByTime(1000);
    expect(failures).toEqual([]);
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
