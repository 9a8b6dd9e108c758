// Test support: a Model built from partial controller state, and a small stateful stand-in for the
// controller so that a click is followed by a redraw, as in the window.
import { render } from '@testing-library/preact';
import type { VNode } from 'preact';
import { useState } from 'preact/hooks';
import { vi, type Mock } from 'vitest';
import { initialState } from '../main/controller';
import { derive } from '../main/derive';
import * as keys from '../main/held-keys';
import type { ControllerState, Derived, Model, Operations } from '../main/model';
import type { RunModes } from '../main/modes';
import { Shell } from '../main/views/Shell';

export type Mode = 'demo' | 'lab' | 'desktop';

const MODES: Record<Mode, RunModes> = {
  demo: { desktopMode: false, liveMode: false },
  lab: { desktopMode: false, liveMode: true },
  desktop: { desktopMode: true, liveMode: true },
};

/** The controller's first state in a mode, the desktop window working by invitation. */
function startState(mode: Mode, changes: Partial<ControllerState>): ControllerState {
  const state = initialState(MODES[mode], ['Ctrl+Shift+R', 'Ctrl+Shift+B']);
  return { ...state, needsInvitation: mode === 'desktop', ...changes };
}

const deriveFor = (state: ControllerState, mode: Mode): Derived => derive(state, MODES[mode]);

export type SpiedOperations = { [K in keyof Operations]: Mock<Operations[K]> };

type Update = (change: (state: ControllerState) => ControllerState) => void;

/** Operations that record their calls and, given an update, also change the state as the controller would. */
function spiedOperations(update: Update = () => {}): SpiedOperations {
  return {
    join: vi.fn(),
    leave: vi.fn(),
    press: vi.fn((source, channel) =>
      update((s) => ({ ...s, held: keys.press(s.held, source, channel) })),
    ),
    release: vi.fn((source) => update((s) => ({ ...s, held: keys.release(s.held, source) }))),
    clearHeld: vi.fn(() => update((s) => ({ ...s, held: keys.clearHeld(s.held) }))),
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
    setPinned: vi.fn((pinned) => update((s) => ({ ...s, pinned }))),
    answerInvitation: vi.fn(),
    setSound: vi.fn(((key, value) =>
      update((s) => ({ ...s, sound: { ...s.sound, [key]: value } }))) as Operations['setSound']),
    set: vi.fn(((key, value) => update((s) => ({ ...s, [key]: value }))) as Operations['set']),
  };
}

export interface TestModel extends Model {
  readonly ops: SpiedOperations;
}

/** A fixed model: the initial state with the given changes, and operations that only record. */
export function testModel(changes: Partial<ControllerState> = {}, mode: Mode = 'demo'): TestModel {
  const state = startState(mode, changes);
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
  let latest = startState(mode, changes);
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
