// The listening and talking settings that the controller hands to the voice session.
import type { SessionSettings } from '../voice/types';
import type { ControllerState } from './model';

/** The settings of a window that has just started: nothing held, default levels, priority on the radio. */
export const INITIAL_SETTINGS: SessionSettings = {
  keys: {},
  mute: false,
  deaf: false,
  disabled: {},
  pan: ['Both', 'Both', 'Both'],
  priority: 1,
  levels: { 0: 85, 1: 72, 2: 65, Ivo: 80, Nova: 72 },
};

export function settingsOf(state: ControllerState): SessionSettings {
  const { held, mute, deaf, disabled, pan, priority, levels } = state;
  return { keys: held, mute, deaf, disabled, pan, priority, levels };
}
