// Test support: a Model built from partial controller state, and a small stateful stand-in for the
// controller so that a click is followed by a redraw, as in the window.
import { render } from '@testing-library/preact';
import type { VNode } from 'preact';
import { useState } from 'preact/hooks';
import { vi, type Mock } from 'vitest';
import {
  SEAT_NAMES,
  displayChannels,
  seatGrants,
  type ChannelIndex,
  type SeatId,
  type SeatName,
} from '../../session/seats';
import type { ControllerState, Derived, Model, Operations } from '../model';
import { Shell } from './Shell';

export type Mode = 'demo' | 'lab' | 'desktop';

export const INITIAL: ControllerState = {
  needsInvitation: false,
  access: null,
  hostCodes: null,
  displayName: '',
  devices: ['', ''],
  seat: 0,
  status: 'Offline',
  alert: '',
  sessionState: null,
  talkKeys: ['Ctrl+Shift+R', 'Ctrl+Shift+B'],
  mouseTalk: false,
  view: 'Console',
  selectedChannel: 1,
  held: {},
  mute: false,
  deaf: false,
  levels: { 0: 85, 1: 72, 2: 65, Ivo: 80, Nova: 72 },
  disabled: {},
  pan: ['Both', 'Both', 'Both'],
  priority: 1,
};

/** The derived values, computed the plain way from the state and the run mode. */
export function deriveFor(state: ControllerState, mode: Mode): Derived {
  const liveMode = mode !== 'demo';
  const session = state.sessionState;
  const grants = seatGrants(state.seat);
  const channels = liveMode
    ? displayChannels({
        mode: 'live',
        seat: state.seat,
        members: session?.members ?? null,
        talkLabels: mode === 'desktop' ? state.talkKeys : ['R', 'B'],
      })
    : displayChannels({ mode: 'demo' });

  const heldValues = [...new Set(Object.values(state.held))];
  let transmitChannel: ChannelIndex | null = null;
  if (liveMode) {
    const sending = session?.sending ?? -1;
    transmitChannel = sending >= 0 ? (sending as ChannelIndex) : null;
  } else if (!state.mute && !state.deaf && heldValues.length === 1) {
    transmitChannel = heldValues[0] === 'Mouse4' ? 1 : 2;
  }
  const transmitting = transmitChannel !== null && !state.mute && !state.deaf;
  const level = (key: string) => state.levels[key] ?? 100;
  const radioAudible =
    !state.deaf &&
    !state.disabled[1] &&
    !state.disabled.Nova &&
    level('1') > 0 &&
    level('Nova') > 0;
  const speakers = (i: ChannelIndex) =>
    (session?.speakers[i] ?? []).filter((name): name is string => name !== null);
  const firstSpeakingChannel = liveMode
    ? ([0, 1, 2] as const).findIndex((i) => speakers(i).length > 0)
    : -1;
  const incoming = liveMode ? firstSpeakingChannel >= 0 : radioAudible;
  const nameOf = (seat: SeatId) => {
    if (!state.needsInvitation) return SEAT_NAMES[seat];
    if (seat === state.seat) return state.displayName.trim() || 'You';
    return session?.aliases?.[seat] ?? `Player ${seat + 1}`;
  };
  const speakerNames = (i: ChannelIndex) => {
    if (transmitting && transmitChannel === i) return 'You';
    if (liveMode) return speakers(i).join(', ');
    return i === 1 && incoming ? 'Nova' : '';
  };
  return {
    desktopMode: mode === 'desktop',
    liveMode,
    live: state.status === 'Live',
    joining: state.status === 'Joining',
    channels,
    transmitChannel,
    transmitting,
    incoming,
    firstSpeakingChannel,
    nameOf,
    speakerNames,
    speakerLabel: (i) =>
      transmitting && transmitChannel === i
        ? 'You'
        : state.needsInvitation
          ? speakers(i)
              .map((name) => nameOf(SEAT_NAMES.indexOf(name as SeatName)))
              .join(', ')
          : speakerNames(i),
    channelActive: (i) => speakerNames(i) !== '',
    channelShown: (i) => !liveMode || grants[i] !== null,
    talkAllowed: (i) => !liveMode || grants[i]?.publish === true,
  };
}

export type SpiedOperations = { [K in keyof Operations]: Mock<Operations[K]> };

type Update = (change: (state: ControllerState) => ControllerState) => void;

/** Operations that record their calls and, given an update, also change the state as the controller would. */
function spiedOperations(update: Update = () => {}): SpiedOperations {
  return {
    join: vi.fn(),
    leave: vi.fn(),
    press: vi.fn((source, channel) =>
      update((s) => ({ ...s, held: { ...s.held, [source]: channel === 1 ? 'Mouse4' : 'Mouse5' } })),
    ),
    release: vi.fn((source) =>
      update((s) => {
        const { [source]: _released, ...held } = s.held;
        return { ...s, held };
      }),
    ),
    clearHeld: vi.fn(() => update((s) => ({ ...s, held: {} }))),
    selectAccess: vi.fn(),
    saveCodes: vi.fn(),
    chooseSeat: vi.fn((seat) => update((s) => ({ ...s, seat, selectedChannel: seat < 2 ? 1 : 0 }))),
    setTalkKey: vi.fn((index, text) =>
      update((s) => {
        const talkKeys: [string, string] = [...s.talkKeys];
        talkKeys[index] = text;
        return { ...s, talkKeys };
      }),
    ),
    set: vi.fn(((key, value) => update((s) => ({ ...s, [key]: value }))) as Operations['set']),
  };
}

export interface TestModel extends Model {
  readonly ops: SpiedOperations;
}

/** A fixed model: the initial state with the given changes, and operations that only record. */
export function testModel(changes: Partial<ControllerState> = {}, mode: Mode = 'demo'): TestModel {
  const state = { ...INITIAL, ...changes };
  return { state, derived: deriveFor(state, mode), ops: spiedOperations() };
}

interface ShellExtras {
  sessionBar?: VNode;
  devicePicker?: VNode;
}

/** Renders the Shell over state that the operations change, redrawn after each change. */
export function renderShell(
  changes: Partial<ControllerState> = {},
  mode: Mode = 'demo',
  extras: ShellExtras = {},
) {
  let update: Update = () => {
    throw new Error('renderShell: the harness has not been drawn yet');
  };
  let latest: ControllerState = { ...INITIAL, ...changes };
  const ops = spiedOperations((change) => update(change));
  function Harness() {
    const [state, setState] = useState(latest);
    update = (change) => setState((s) => (latest = change(s)));
    return (
      <Shell
        model={{ state, derived: deriveFor(state, mode), ops }}
        sessionBar={extras.sessionBar}
        devicePicker={extras.devicePicker}
      />
    );
  }
  const result = render(<Harness />);
  return { ...result, ops, state: () => latest };
}
