// The talk keys held now, one entry per input, so that releasing one input never cancels another.
import type { HeldKeys } from '../session/settings';

export const NO_KEYS: HeldKeys = {};

export function press(held: HeldKeys, source: string, channel: 1 | 2): HeldKeys {
  const value = channel === 1 ? 'Mouse4' : 'Mouse5';
  return held[source] === value ? held : { ...held, [source]: value };
}

export function release(held: HeldKeys, source: string): HeldKeys {
  if (!(source in held)) return held;
  const { [source]: _gone, ...rest } = held;
  return rest;
}

export function clearHeld(held: HeldKeys): HeldKeys {
  return Object.keys(held).length === 0 ? held : NO_KEYS;
}

/** Keeps only the host's entries: global shortcuts and side buttons go on working without focus. */
export function dropLocalHeld(held: HeldKeys): HeldKeys {
  const kept = Object.entries(held).filter(([source]) => source.startsWith('native'));
  return kept.length === Object.keys(held).length ? held : Object.fromEntries(kept);
}
