// The persisted settings: the two global talk shortcuts, and whether Compact keeps on top.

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
