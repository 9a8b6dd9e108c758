// What the window remembers: the two global talk shortcuts, the sound choices beside them, and
// whether Compact keeps on top.
import {
  INITIAL_SETTINGS,
  TAIL_CHOICES,
  type Cues,
  type Suppression,
  type Tail,
} from '../session/settings';

export const TALK_KEYS_ITEM = 'halvane.keys';
export const DEFAULT_TALK_KEYS: readonly [string, string] = ['Ctrl+Shift+R', 'Ctrl+Shift+B'];

/** The stored pair, or the defaults when nothing usable is stored. */
export function readTalkKeys(storage: Storage | null): readonly [string, string] {
  const text = storage?.getItem(TALK_KEYS_ITEM);
  if (text == null) return DEFAULT_TALK_KEYS;
  try {
    const value: unknown = JSON.parse(text);
    if (
      Array.isArray(value) &&
      value.length === 2 &&
      value.every((entry) => typeof entry === 'string')
    ) {
      return [value[0], value[1]];
    }
  } catch {
    // A damaged entry is replaced at the next change of either shortcut.
  }
  return DEFAULT_TALK_KEYS;
}

export function writeTalkKeys(storage: Storage | null, keys: readonly [string, string]): void {
  storage?.setItem(TALK_KEYS_ITEM, JSON.stringify(keys));
}

export const PINNED_ITEM = 'halvane.pinned';

export const readPinned = (storage: Storage | null): boolean =>
  storage?.getItem(PINNED_ITEM) === 'true';

export function writePinned(storage: Storage | null, pinned: boolean): void {
  storage?.setItem(PINNED_ITEM, String(pinned));
}

/** The page's local storage, or none where the page may not use it. */
export function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The sound choices, stored beside the talk keys: release tail, radio cues, noise suppression. */
export const SOUND_ITEM = 'halvane.sound';

export interface SoundChoices {
  readonly tail: Tail;
  readonly cues: Cues;
  readonly suppression: Suppression;
}

export const DEFAULT_SOUND: SoundChoices = {
  tail: INITIAL_SETTINGS.tail,
  cues: INITIAL_SETTINGS.cues,
  suppression: 'Standard',
};

/** The stored choices; each one missing or unusable takes its default. */
export function readSound(storage: Storage | null): SoundChoices {
  let value: unknown;
  try {
    value = JSON.parse(storage?.getItem(SOUND_ITEM) ?? 'null');
  } catch {
    // A damaged entry is replaced at the next change of a choice.
  }
  const stored =
    typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const { tail, cues, suppression } = stored;
  const cuesOf = typeof cues === 'object' && cues !== null ? (cues as Record<string, unknown>) : {};
  const cue = (i: 1 | 2) =>
    typeof cuesOf[i] === 'boolean' ? (cuesOf[i] as boolean) : DEFAULT_SOUND.cues[i];
  return {
    tail: TAIL_CHOICES.find((choice) => choice === tail) ?? DEFAULT_SOUND.tail,
    cues: { 1: cue(1), 2: cue(2) },
    suppression: suppression === 'Strong' || suppression === 'Standard' ? suppression : 'Standard',
  };
}

export function writeSound(storage: Storage | null, choices: SoundChoices): void {
  storage?.setItem(SOUND_ITEM, JSON.stringify(choices));
}
