// The one owner of the window's state: run mode, join status, held talk keys, settings, and the voice
// session of the current join. The views draw its model and call its operations.
import type { Host, HostEvents } from '../host';
import type { SeatAccess } from '../session/invitation';
import type { ChannelIndex, SeatId } from '../session/seats';
import { INITIAL_SETTINGS, type HeldKeys, type SessionSettings } from '../session/settings';
import type { SessionState } from '../voice/types';
import { derive } from './derive';
import * as keys from './held-keys';
import { messageOf } from '../message';
import type { ControllerState, Derived, Model, Operations } from './model';
import type { RunModes } from './modes';
import type { SessionFactory, VoiceSessionHandle } from './session-factory';
import {
  DEFAULT_SOUND,
  readPinned,
  readSound,
  readTalkKeys,
  writePinned,
  writeSound,
  writeTalkKeys,
  type SoundChoices,
} from './storage';

export const EXPIRED_ACCESS = 'Invitation expired. Change session and use a fresh code.';
export const NAME_MISSING = 'Enter a display name first.';

export function initialState(
  modes: RunModes,
  talkKeys: readonly [string, string],
  pinned = false,
  sound: SoundChoices = DEFAULT_SOUND,
): ControllerState {
  return {
    needsInvitation: modes.desktopMode ? undefined : false,
    access: null,
    hostCodes: null,
    displayName: '',
    devices: ['', ''],
    seat: 0,
    status: 'Offline',
    alert: '',
    sessionState: null,
    talkKeys,
    boundKeys: null,
    mouseTalk: false,
    view: 'Console',
    selectedChannel: 1,
    held: keys.NO_KEYS,
    mute: INITIAL_SETTINGS.mute,
    deaf: INITIAL_SETTINGS.deaf,
    levels: INITIAL_SETTINGS.levels,
    disabled: INITIAL_SETTINGS.disabled,
    pan: INITIAL_SETTINGS.pan,
    priority: INITIAL_SETTINGS.priority,
    pinned,
    asking: null,
    opened: null,
    sound,
  };
}

/** The desktop window stays above others while the Compact view is shown pinned. */
const onTop = (state: ControllerState): boolean => state.pinned && state.view === 'Compact';

/** The channel shown first for a seat: the radio operators see Shared Radio, the others their squad. */
function firstChannel(seat: SeatId): ChannelIndex {
  return seat < 2 ? 1 : 0;
}

const SETTINGS_FIELDS = [
  'held',
  'mute',
  'deaf',
  'disabled',
  'pan',
  'priority',
  'levels',
  'sound',
] as const;

function settingsOf(state: ControllerState): SessionSettings {
  const { held, mute, deaf, disabled, pan, priority, levels, sound } = state;
  return {
    keys: held,
    mute,
    deaf,
    disabled,
    pan,
    priority,
    levels,
    tail: sound.tail,
    cues: sound.cues,
  };
}

const TEXT_FIELDS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);
const WINDOW_KEYS: Readonly<Record<string, 1 | 2>> = { KeyR: 1, KeyB: 2 };

export interface ControllerOptions {
  readonly modes: RunModes;
  /** The desktop host; null exactly when the window is not the desktop one. */
  readonly host: Host | null;
  readonly createSession: SessionFactory;
  readonly storage: Storage | null;
  /** Readies what a join needs once the join bar shows, so that the first join waits less. */
  readonly prepareSession?: () => void;
}

export class Controller {
  readonly modes: RunModes;
  readonly ops: Operations;
  private state: ControllerState;
  private model: Model;
  private current: VoiceSessionHandle | null = null;
  /** What the host was last told about keeping the window on top; it starts not on top. */
  private keptOnTop = false;
  private readonly listeners = new Set<() => void>();
  private readonly host: Host | null;
  private readonly createSession: SessionFactory;
  private readonly storage: Storage | null;
  private readonly prepareSession: () => void;

  constructor({
    modes,
    host,
    createSession,
    storage,
    prepareSession = () => {},
  }: ControllerOptions) {
    if (modes.desktopMode !== (host !== null))
      throw new Error('The desktop mode and the desktop host go together');
    this.modes = modes;
    this.host = host;
    this.createSession = createSession;
    this.storage = storage;
    this.prepareSession = prepareSession;
    this.state = initialState(
      modes,
      readTalkKeys(storage),
      readPinned(storage),
      readSound(storage),
    );
    this.ops = {
      join: () => this.join(),
      leave: (message = '') => this.leave(message),
      press: (source, channel) => this.updateHeld((held) => keys.press(held, source, channel)),
      release: (source) => this.updateHeld((held) => keys.release(held, source)),
      clearHeld: () => this.updateHeld(keys.clearHeld),
      selectAccess: (access) => this.selectAccess(access),
      saveCodes: (codes) => this.commit((s) => ({ ...s, hostCodes: codes })),
      chooseSeat: (seat) => this.chooseSeat(seat),
      setTalkKey: (index, text) => this.setTalkKey(index, text),
      setPinned: (pinned) => this.setPinned(pinned),
      answerInvitation: (leave) => this.answerInvitation(leave),
      setSound: (key, value) => this.setSound(key, value),
      set: (key, value) => this.commit((s) => (s[key] === value ? s : { ...s, [key]: value })),
    };
    this.model = this.modelOf(this.state);
  }

  getModel(): Model {
    return this.model;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Starts the window's side: the host's answers and events, and the window's talk inputs. */
  start(win: Window): () => void {
    const stops: (() => void)[] = [];
    const on = <K extends keyof WindowEventMap>(
      type: K,
      handler: (event: WindowEventMap[K]) => void,
    ) => {
      win.addEventListener(type, handler);
      stops.push(() => win.removeEventListener(type, handler));
    };
    const dropLocal = () => this.updateHeld(keys.dropLocalHeld);

    if (this.host) {
      this.host.invoke('local_lab', {}).then(
        (lab) => this.settleInvitation(!lab),
        () => this.settleInvitation(true),
      );
      this.listenHost(this.host, 'talk-key', (payload) => this.talkKey(payload), stops);
      this.listenHost(this.host, 'talk-mouse', (payload) => this.talkMouse(payload), stops);
      this.listenHost(this.host, 'invitation', () => this.takeInvitation(), stops);
    } else if (this.modes.liveMode) {
      // The lab browser shows its join bar from the start.
      this.prepareSession();
    }

    on('keydown', (event) => this.keyDown(event));
    on('keyup', (event) => {
      if (event.code in WINDOW_KEYS) this.ops.release(event.code);
    });
    on('mousedown', (event) => this.sideButton(event, true));
    on('mouseup', (event) => this.sideButton(event, false));
    on('blur', dropLocal);
    on('pagehide', () => this.ops.clearHeld());
    on('pagehide', () => this.leave(''));
    win.document.addEventListener('visibilitychange', dropLocal);
    stops.push(() => win.document.removeEventListener('visibilitychange', dropLocal));

    return () => stops.forEach((stop) => stop());
  }

  private modelOf(state: ControllerState): Model {
    const derived: Derived = derive(state, this.modes);
    return { state, derived, ops: this.ops };
  }

  private commit(change: (state: ControllerState) => ControllerState): void {
    const before = this.state;
    const after = change(before);
    if (after === before) return;
    this.state = after;
    this.model = this.modelOf(after);
    this.pushSettings(before, after);
    this.keepOnTop(after);
    this.listeners.forEach((listener) => listener());
  }

  /** A live session hears every change of the settings at once, and all of them when it goes live. */
  private pushSettings(before: ControllerState, after: ControllerState): void {
    if (after.status !== 'Live' || !this.current) return;
    const changed =
      before.status !== 'Live' || SETTINGS_FIELDS.some((field) => before[field] !== after[field]);
    if (changed) this.current.configure(settingsOf(after));
  }

  private keepOnTop(state: ControllerState): void {
    const on = onTop(state);
    if (!this.host || on === this.keptOnTop) return;
    this.keptOnTop = on;
    this.host.invoke('keep_on_top', { on }).catch((failure: unknown) => {
      this.commit((s) => ({ ...s, alert: messageOf(failure) }));
    });
  }

  private updateHeld(change: (held: HeldKeys) => HeldKeys): void {
    this.commit((s) => {
      const held = change(s.held);
      return held === s.held ? s : { ...s, held };
    });
  }

  private settleInvitation(needsInvitation: boolean): void {
    if (this.state.needsInvitation !== undefined) return;
    this.commit((s) => ({ ...s, needsInvitation }));
    if (!needsInvitation) this.prepareSession();
    // The invitation this window was launched with.
    else this.takeInvitation();
  }

  /** Invitations come only to a window that works by invitation. */
  private takeInvitation(): void {
    if (!this.host || this.state.needsInvitation !== true) return;
    this.host.invoke('take_invitation', {}).then(
      (code) => {
        if (code !== null) this.bring(code);
      },
      (failure: unknown) => this.commit((s) => ({ ...s, alert: messageOf(failure) })),
    );
  }

  /** A brought invitation is reviewed at once, unless a session runs: then the window asks. */
  private bring(code: string): void {
    this.commit((s) =>
      s.status === 'Offline'
        ? { ...s, asking: null, opened: { code, serial: (s.opened?.serial ?? 0) + 1 } }
        : { ...s, asking: code },
    );
  }

  private answerInvitation(leave: boolean): void {
    const code = this.state.asking;
    if (code === null) return;
    this.commit((s) => ({ ...s, asking: null }));
    if (!leave) return;
    this.leave('');
    this.bring(code);
  }

  private setPinned(pinned: boolean): void {
    this.commit((s) => (s.pinned === pinned ? s : { ...s, pinned }));
    writePinned(this.storage, pinned);
  }

  private listenHost<K extends keyof HostEvents>(
    host: Host,
    event: K,
    handler: (payload: HostEvents[K]) => void,
    stops: (() => void)[],
  ) {
    let stopped = false;
    let unlisten: (() => void) | undefined;
    host.listen(event, handler).then((stop) => {
      if (stopped) stop();
      else unlisten = stop;
    });
    stops.push(() => {
      stopped = true;
      unlisten?.();
    });
  }

  private talkKey([n, pressed]: HostEvents['talk-key']): void {
    if (pressed) this.ops.press(`native${n}`, n);
    else this.ops.release(`native${n}`);
  }

  /** Every event restates both side buttons. */
  private talkMouse(mask: HostEvents['talk-mouse']): void {
    for (const bit of [1, 2] as const) {
      if (mask & bit) this.ops.press(`nativeM${bit}`, bit);
      else this.ops.release(`nativeM${bit}`);
    }
  }

  /** Window talk keys, browser modes only: R and B, unless typing, repeating or with a modifier. */
  private keyDown(event: KeyboardEvent): void {
    if (this.modes.desktopMode) return;
    const channel = WINDOW_KEYS[event.code];
    if (!channel || event.repeat || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target as Element | null;
    if (target && TEXT_FIELDS.has(target.tagName)) return;
    this.ops.press(event.code, channel);
  }

  /** Side mouse buttons 3 (back) and 4 (forward), browser modes only; never navigate. */
  private sideButton(event: MouseEvent, down: boolean): void {
    if (this.modes.desktopMode || (event.button !== 3 && event.button !== 4)) return;
    event.preventDefault();
    const source = String(event.button);
    if (down) this.ops.press(source, event.button === 3 ? 1 : 2);
    else this.ops.release(source);
  }

  private selectAccess(access: SeatAccess | null): void {
    const seat = access?.id ?? 0;
    this.commit((s) => ({
      ...s,
      access,
      seat,
      selectedChannel: firstChannel(seat),
      alert: '',
      held: keys.clearHeld(s.held),
    }));
    if (access) this.prepareSession();
    // No invitation, no outside server the window may reach; connect() names the next one.
    else this.host?.invoke('invitation_server', { url: '' }).catch(() => undefined);
  }

  private chooseSeat(seat: SeatId): void {
    this.commit((s) =>
      s.status === 'Offline' ? { ...s, seat, selectedChannel: firstChannel(seat) } : s,
    );
  }

  private setTalkKey(index: 0 | 1, text: string): void {
    const talkKeys: [string, string] = [...this.state.talkKeys];
    talkKeys[index] = text;
    this.commit((s) => ({ ...s, talkKeys }));
    writeTalkKeys(this.storage, talkKeys);
  }

  private setSound<K extends keyof SoundChoices>(key: K, value: SoundChoices[K]): void {
    if (this.state.sound[key] === value) return;
    const sound = { ...this.state.sound, [key]: value };
    this.commit((s) => ({ ...s, sound }));
    writeSound(this.storage, sound);
  }

  private join(): void {
    const start = this.state;
    if (start.status !== 'Offline') return;
    const byInvitation = start.needsInvitation !== false;
    if (byInvitation && !(start.access && start.access.expires > Date.now())) {
      this.commit((s) => ({ ...s, alert: EXPIRED_ACCESS }));
      return;
    }
    const nickname = start.displayName.trim();
    if (byInvitation && !nickname) {
      this.commit((s) => ({ ...s, alert: NAME_MISSING }));
      return;
    }
    this.commit((s) => ({ ...s, alert: '', held: keys.clearHeld(s.held), status: 'Joining' }));
    void this.connect(start, byInvitation ? start.access : null, nickname);
  }

  private async connect(
    start: ControllerState,
    access: SeatAccess | null,
    nickname: string,
  ): Promise<void> {
    let session: VoiceSessionHandle | null = null;
    const isCurrent = () => session !== null && this.current === session;
    try {
      session = this.createSession(
        start.seat,
        (state: SessionState) => {
          if (isCurrent()) {
            this.commit((s) => ({ ...s, sessionState: state, alert: state.notice ?? s.alert }));
          }
        },
        (message: string) => {
          if (isCurrent()) this.leave(message);
        },
        access,
        nickname,
        start.devices,
        start.sound.suppression,
      );
      this.current = session;
      // Before connecting: the host's request filter lets the window reach the invitation's
      // server alone, and binds a radio operator's talk keys.
      const ready: Promise<unknown>[] = [];
      if (this.host && access) {
        ready.push(this.host.invoke('invitation_server', { url: access.url }));
      }
      const binding =
        this.host && start.seat < 2
          ? this.host.invoke('bindings', { keys: [...start.talkKeys], mouse: start.mouseTalk })
          : null;
      if (binding) ready.push(binding);
      if (ready.length) {
        await Promise.all(ready);
        if (!isCurrent()) return;
        if (binding) {
          const boundKeys = await binding;
          this.commit((s) => ({ ...s, boundKeys }));
        }
      }
      await session.connect();
      if (isCurrent()) this.commit((s) => ({ ...s, status: 'Live' }));
    } catch (failure) {
      if (session && !isCurrent()) return;
      this.leave(messageOf(failure));
    }
  }

  private leave(message: string): void {
    const taken = this.current;
    this.current = null;
    taken?.close();
    this.host?.invoke('bindings', { keys: [], mouse: false }).catch(() => undefined);
    this.commit((s) => ({
      ...s,
      held: keys.clearHeld(s.held),
      boundKeys: null,
      status: 'Offline',
      sessionState: null,
      alert: message,
    }));
  }
}
