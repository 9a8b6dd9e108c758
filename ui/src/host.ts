// The desktop host's command bridge, typed: each command with its arguments and answer, each event
// with its payload. The bridge carries plain JSON from another program, so every answer and payload
// is checked here, once, before the page sees it.
import { SEAT_NAMES } from './session/seats';

/** What the host places in the page as `window.__HALVANE_HOST__`: names and JSON values. */
export interface HostBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(
    event: string,
    handler: (event: { readonly payload: unknown }) => void,
  ): Promise<() => void>;
}

declare global {
  interface Window {
    __HALVANE_HOST__?: HostBridge;
  }
}

/** The host's commands: what each takes and what it answers. */
export interface HostCommands {
  /** Whether the window runs against the local lab, where seats need no invitation. */
  local_lab: { args: Record<string, never>; answer: boolean };
  /**
   * The global talk shortcuts and whether the side buttons talk; none while offline. Answers the
   * two triggers the desktop bound where the user confirms them there (a Wayland desktop's
   * portal, which may bind others than asked), null where the keys are bound as given.
   */
  bindings: {
    args: { keys: readonly string[]; mouse: boolean };
    answer: readonly [string, string] | null;
  };
  /** Signs a new session: one pass per seat, in seat order. */
  invites: { args: { key: string; secret: string }; answer: readonly string[] };
  /** One step of the self-test; "start" is answered with whether the host asks for a run. */
  diagnostic: { args: { message: string }; answer: boolean };
  /** The invitation a launch brought (a link or a code, unchecked), once; null when none waits. */
  take_invitation: { args: Record<string, never>; answer: string | null };
  /** Keeps the window above other windows (true) or lets it go (false). */
  keep_on_top: { args: { on: boolean }; answer: null };
  /** Puts a secret on the system clipboard alone, marked for clipboard managers as one to forget. */
  copy_secret: { args: { text: string }; answer: null };
  /** The LiveKit server of the current invitation, the one outside origin the window may reach;
   * "" for none. */
  invitation_server: { args: { url: string }; answer: null };
}

/** The host's events and their payloads. */
export interface HostEvents {
  /** Global talk shortcut 1 or 2 went down (true) or up (false). */
  'talk-key': readonly [1 | 2, boolean];
  /** The side buttons held now, restated on every change: bit 1 talks on channel 1, bit 2 on 2. */
  'talk-mouse': number;
  /** A launch brought an invitation: take it with take_invitation. */
  invitation: null;
}

export type Command = keyof HostCommands;
type Answer<K extends Command> = HostCommands[K]['answer'];

export interface Host {
  invoke<K extends Command>(name: K, args: HostCommands[K]['args']): Promise<Answer<K>>;
  listen<K extends keyof HostEvents>(
    event: K,
    handler: (payload: HostEvents[K]) => void,
  ): Promise<() => void>;
}

const isBoolean = (value: unknown): value is boolean => typeof value === 'boolean';
const isNull = (value: unknown): value is null => value === null;

/** Each command's answer, as a test of its shape and the failure that names what came instead. */
const ANSWERS: { [K in Command]: [(answer: unknown) => answer is Answer<K>, string] } = {
  local_lab: [isBoolean, 'The desktop host answered local_lab without a yes or no.'],
  bindings: [
    (answer): answer is readonly [string, string] | null =>
      answer === null ||
      (Array.isArray(answer) &&
        answer.length === 2 &&
        answer.every((trigger) => typeof trigger === 'string')),
    'The desktop host answered bindings with neither null nor two triggers.',
  ],
  invites: [
    (passes): passes is string[] =>
      Array.isArray(passes) &&
      passes.length === SEAT_NAMES.length &&
      passes.every((pass) => typeof pass === 'string'),
    'The desktop host answered invites without eight seat passes.',
  ],
  diagnostic: [isBoolean, 'The desktop host answered diagnostic without a yes or no.'],
  take_invitation: [
    (answer): answer is string | null => answer === null || typeof answer === 'string',
    'The desktop host answered take_invitation without a text.',
  ],
  keep_on_top: [
    (answer): answer is null => answer === null,
    'The desktop host answered keep_on_top with a value.',
  ],
  copy_secret: [isNull, 'The desktop host answered copy_secret with a value.'],
  invitation_server: [isNull, 'The desktop host answered invitation_server with a value.'],
};

/** Each event's payload test; a payload of another shape is dropped. */
const PAYLOADS: { [K in keyof HostEvents]: (payload: unknown) => payload is HostEvents[K] } = {
  'talk-key': (payload): payload is HostEvents['talk-key'] =>
    Array.isArray(payload) &&
    payload.length === 2 &&
    (payload[0] === 1 || payload[0] === 2) &&
    isBoolean(payload[1]),
  'talk-mouse': (payload): payload is number => typeof payload === 'number',
  invitation: (payload): payload is null => payload === null,
};

export function typedHost(bridge: HostBridge): Host {
  return {
    async invoke(name, args) {
      const answer = await bridge.invoke(name, args);
      const [fits, failure] = ANSWERS[name];
      if (!fits(answer)) throw new Error(failure);
      return answer as Answer<typeof name>;
    },
    listen(event, handler) {
      const fits = PAYLOADS[event];
      return bridge.listen(event, ({ payload }) => {
        if (fits(payload)) handler(payload);
      });
    },
  };
}

/** The host of this page: the desktop window's bridge, or null in a browser. */
export function pageHost(): Host | null {
  const bridge = typeof window !== 'undefined' ? window.__HALVANE_HOST__ : undefined;
  return bridge ? typedHost(bridge) : null;
}
