// Where the microphone goes right now: the squad channel by voice activation, a held-key channel, or
// nowhere. A pure rule; the voice session applies it on every tick and posts the result to the gate.
import { ROUTE_KEYS, type RouteKey } from './seats';

/** An ordered list of room keys; empty means nothing is transmitted. */
export type Route = readonly RouteKey[];

/** Room keys of each held value; a value without a row routes nowhere. */
export const HELD_ROUTES: Readonly<Record<string, Route>> = Object.freeze({
  Mouse4: Object.freeze(['radio'] as const),
  Mouse5: Object.freeze(['all'] as const),
  both: Object.freeze(['a', 'radio'] as const),
});

export interface RouteArgs {
  /** Voice activation on the squad channel applies when no talk key is held. */
  readonly speech: boolean;
  /** Values of every talk key held now, duplicates allowed; absent counts as none. */
  readonly held?: readonly string[];
  /** The channels on which the seat may transmit. */
  readonly grants: readonly RouteKey[];
  /** Microphone muted or the player deafened. */
  readonly muted: boolean;
  readonly connected: boolean;
}

const NOWHERE: Route = Object.freeze([]);
const SQUAD: Route = Object.freeze(['a'] as const);

export function selectRoute({ speech, held = [], grants, muted, connected }: RouteArgs): Route {
  if (!connected || muted) return NOWHERE;
  const values = new Set(held);
  // Two different talk keys held together cancel each other, voice activation included.
  if (values.size > 1) return NOWHERE;
  let candidate: Route;
  if (values.size === 1) {
    const [value] = values;
    candidate = Object.hasOwn(HELD_ROUTES, value) ? HELD_ROUTES[value] : NOWHERE;
  } else {
    candidate = speech ? SQUAD : NOWHERE;
  }
  // A held key for a channel the seat may not use silences it until the key is released.
  return candidate.every((key) => grants.includes(key)) ? candidate : NOWHERE;
}

/** The gate output a route opens: its first key's position in ROUTE_KEYS, or -1 when empty. */
export function routeIndex(route: Route): number {
  return route.length === 0 ? -1 : ROUTE_KEYS.indexOf(route[0]);
}
