import { describe, expect, it } from 'vitest';
import { initialState } from './controller';
import { derive } from './derive';
import type { ControllerState } from './model';
import type { RunModes } from './modes';
import { DEFAULT_TALK_KEYS } from './storage';
import type { SessionState } from '../voice/types';

const DEMO: RunModes = { desktopMode: false, liveMode: false };
const LAB: RunModes = { desktopMode: false, liveMode: true };
const DESKTOP: RunModes = { desktopMode: true, liveMode: true };

const stateOf = (modes: RunModes, change: Partial<ControllerState> = {}): ControllerState => ({
  ...initialState(modes, DEFAULT_TALK_KEYS),
  ...change,
});

const session = (change: Partial<SessionState>): SessionState => ({
  members: [[], [], []],
  speakers: [[], [], []],
  sending: -1,
  ...change,
});

describe('demo mode', () => {
  it.each<[string, Partial<ControllerState>, boolean]>([
    ['default settings', {}, true],
    ['deafened', { deaf: true }, false],
    ['Shared Radio off', { disabled: { 1: true } }, false],
    ['Nova muted', { disabled: { Nova: true } }, false],
    ['Shared Radio at 0', { levels: { 1: 0, Nova: 72 } }, false],
    ['Nova at 0', { levels: { 1: 72, Nova: 0 } }, false],
    ['levels absent (100)', { levels: {} }, true],
  ])('Nova is heard on Shared Radio with %s: %s', (_, change, heard) => {
    const derived = derive(stateOf(DEMO, change), DEMO);
    expect(derived.incoming).toBe(heard);
    expect(derived.speakerNames(1)).toBe(heard ? 'Nova' : '');
    expect(derived.channelActive(0)).toBe(false);
  });

  it.each<[string, Record<string, 'Mouse4' | 'Mouse5'>, Partial<ControllerState>, 1 | 2 | null]>([
    ['nothing held', {}, {}, null],
    ['R held', { KeyR: 'Mouse4' }, {}, 1],
    ['B held', { KeyB: 'Mouse5' }, {}, 2],
    ['R and B held', { KeyR: 'Mouse4', KeyB: 'Mouse5' }, {}, null],
    ['R held by two inputs', { KeyR: 'Mouse4', p1: 'Mouse4' }, {}, 1],
    ['R held while muted', { KeyR: 'Mouse4' }, { mute: true }, null],
  ])('the preview with %s transmits on %s', (_, held, change, channel) => {
    const derived = derive(stateOf(DEMO, { held, ...change }), DEMO);
    expect(derived.transmitChannel).toBe(channel);
    expect(derived.transmitting).toBe(channel !== null);
    if (channel !== null) expect(derived.speakerLabel(channel)).toBe('You');
  });

  it('shows the fixed channels and every talk button', () => {
    const derived = derive(stateOf(DEMO), DEMO);
    expect(derived.channels[0].members).toEqual([0, 2, 3, 4]);
    expect(derived.talkAllowed(1) && derived.talkAllowed(2) && derived.channelShown(1)).toBe(true);
    expect(derived.nameOf(3)).toBe('Ellis');
  });
});

describe('live modes', () => {
  it('take the transmit channel and the speakers from the session state', () => {
    const state = stateOf(LAB, {
      sessionState: session({ speakers: [[], ['Nova', null], ['Wren']], sending: 2 }),
    });
    const derived = derive(state, LAB);
    expect(derived.transmitChannel).toBe(2);
    expect(derived.speakerNames(2)).toBe('You');
    expect(derived.speakerNames(1)).toBe('Nova');
    expect(derived.firstSpeakingChannel).toBe(1);
    expect(derived.incoming).toBe(true);
    expect(derive({ ...state, deaf: true }, LAB).transmitting).toBe(false);
  });

  it('hear nothing before the session reports', () => {
    const derived = derive(stateOf(LAB), LAB);
    expect(derived.incoming).toBe(false);
    expect(derived.firstSpeakingChannel).toBe(-1);
    expect(derived.channels.map((c) => c.members)).toEqual([[], [], []]);
  });

  it('label the talk keys by mode and hide what a player seat may not use', () => {
    expect(derive(stateOf(LAB), LAB).channels.map((c) => c.key)).toEqual([
      'Voice activation',
      'R',
      'B',
    ]);
    const desktop = derive(stateOf(DESKTOP, { seat: 0, talkKeys: ['F6', 'F7'] }), DESKTOP);
    expect(desktop.channels.map((c) => c.key)).toEqual(['Voice activation', 'F6', 'F7']);
    const player = derive(stateOf(LAB, { seat: 5 }), LAB);
    expect(player.channels[0].name).toBe('Squad B');
    expect(player.channelShown(1)).toBe(false);
    expect(player.talkAllowed(2)).toBe(false);
  });

  it('name people by display name when working by invitation', () => {
    const state = stateOf(DESKTOP, {
      needsInvitation: true,
      seat: 2,
      sessionState: session({ speakers: [['Ivo', 'Ellis'], [], []], aliases: { 0: 'Kit' } }),
    });
    const derived = derive(state, DESKTOP);
    expect(derived.nameOf(2)).toBe('You');
    expect(derive({ ...state, displayName: ' Mara ' }, DESKTOP).nameOf(2)).toBe('Mara');
    expect(derived.nameOf(0)).toBe('Kit');
    expect(derived.nameOf(3)).toBe('Player 4');
    expect(derived.speakerNames(0)).toBe('Ivo, Ellis');
    expect(derived.speakerLabel(0)).toBe('Kit, Player 4');
  });
});
