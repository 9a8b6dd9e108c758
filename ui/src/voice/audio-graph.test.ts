import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { INITIAL_SETTINGS as SETTINGS } from '../session/settings';
import { FakeAudioContext, type Fakes } from '../testing/audio-and-rooms';
import { deferred } from '../testing/promises';
import { accessFor, flush, releaseVoiceRig, voiceRig, type VoiceRig } from '../testing/voice-rig';
import { MESSAGES } from './messages';
import type { SessionState } from './types';

// The audio graph as the session's controller meets it: through the session's connect, settings
// and failures.
let fakes: Fakes;
let updates: SessionState[];
let failures: string[];
let session: VoiceRig['session'];
let live: VoiceRig['live'];

beforeEach(() => {
  ({ fakes, updates, failures, session, live } = voiceRig());
});

afterEach(releaseVoiceRig);

describe('building the graph', () => {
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

  it('ends a join with Strong suppression that cannot load it with its own message, before the microphone', async () => {
    const s = session(0, accessFor(0), ['', ''], 'Strong');
    let modules = 0;
    FakeAudioContext.last.loadModule = () =>
      modules++ === 0 ? Promise.resolve() : Promise.reject(new Error('module refused'));
    await expect(s.connect()).rejects.toThrow(MESSAGES.suppressorFailed);
    expect(fakes.log.some((line) => line.startsWith('getUserMedia'))).toBe(false);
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

describe('a graph at work', () => {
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

  it('ends with a failure when the capture track ends, once', async () => {
    await live();
    fakes.capture.listeners.get('ended')?.();
    fakes.rooms[0].enter('disconnected');
    expect(failures).toEqual([MESSAGES.microphoneGone]);
  });
});
