// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Controller, EXPIRED_ACCESS, NAME_MISSING } from './controller';
import type { RunModes } from './modes';
import { fakeHost } from '../testing/host';
import { deferred, settle } from '../testing/promises';
import { fakeSessions, seatAccess } from '../testing/sessions';

const DESKTOP: RunModes = { desktopMode: true, liveMode: true };
const LAB: RunModes = { desktopMode: false, liveMode: true };
const DEMO: RunModes = { desktopMode: false, liveMode: false };

let stops: (() => void)[] = [];
afterEach(() => {
  stops.forEach((stop) => stop());
  stops = [];
});

function start(
  modes: RunModes,
  answers: Record<string, unknown> = {},
  storage: Storage | null = null,
) {
  const host = fakeHost({ local_lab: false, ...answers });
  const sessions = fakeSessions();
  const prepared = vi.fn();
  const controller = new Controller({
    modes,
    host: modes.desktopMode ? host.host : null,
    createSession: sessions.factory,
    storage,
    prepareSession: prepared,
  });
  stops.push(controller.start(window));
  const state = () => controller.getModel().state;
  return { controller, ops: controller.ops, host, sessions, state, prepared };
}

/** A desktop window that has accepted an invitation for the seat and has a display name. */
async function desktopWith(seat: number, answers: Record<string, unknown> = {}) {
  const window = start(DESKTOP, answers);
  await settle();
  window.ops.selectAccess(seatAccess(seat));
  window.ops.set('displayName', '  Mara ');
  return window;
}

const key = (type: 'keydown' | 'keyup', code: string, init: KeyboardEventInit = {}) =>
  window.dispatchEvent(new KeyboardEvent(type, { code, bubbles: true, ...init }));

describe('start-up', () => {
  it.each([
    ['false', false, true],
    ['true', true, false],
  ])('local_lab answering %s settles needsInvitation', async (_, answer, needsInvitation) => {
    const { state } = start(DESKTOP, { local_lab: answer });
    expect(state().needsInvitation).toBeUndefined();
    await settle();
    expect(state().needsInvitation).toBe(needsInvitation);
  });

  it('works by invitation when local_lab fails', async () => {
    const { state } = start(DESKTOP, {
      local_lab: () => Promise.reject('no lab'),
    });
    await settle();
    expect(state().needsInvitation).toBe(true);
  });

  it('needs no invitation outside the desktop host and asks it nothing', () => {
    const { state, host } = start(LAB);
    expect(state().needsInvitation).toBe(false);
    expect(host.calls).toEqual([]);
  });
});

describe('join checks', () => {
  it.each([
    ['an expired access', seatAccess(0, Date.now() - 1), 'Mara', EXPIRED_ACCESS],
    ['no access', null, 'Mara', EXPIRED_ACCESS],
    ['a name of spaces', seatAccess(0), '   ', NAME_MISSING],
  ])('%s shows its message and makes no session', async (_, access, name, message) => {
    const { ops, state, sessions, host } = start(DESKTOP);
    await settle();
    ops.selectAccess(access);
    ops.set('displayName', name);
    ops.join();
    await settle();
    expect(state().alert).toBe(message);
    expect(state().status).toBe('Offline');
    expect(sessions.made).toEqual([]);
    expect(host.argsOf('bindings')).toEqual([]);
  });
});

describe('join and leave', () => {
  it('joins a leader seat: bindings, then connect, then Live with the settings pushed', async () => {
    const bindings = deferred<null>();
    const { ops, state, sessions, host } = await desktopWith(0, {
      bindings: () => bindings.promise,
    });
    ops.set('mouseTalk', true);
    ops.join();
    expect(state().status).toBe('Joining');
    const session = sessions.last();
    expect(session).toMatchObject({ id: 0, nickname: 'Mara', devices: ['', ''] });
    expect(session.access?.id).toBe(0);
    expect(host.argsOf('bindings')).toEqual([
      { keys: ['Ctrl+Shift+R', 'Ctrl+Shift+B'], mouse: true },
    ]);

    bindings.resolve(null);
    await settle();
    expect(state().status).toBe('Joining');
    expect(session.configured).toEqual([]);
    session.connection.resolve();
    await settle();
    expect(state().status).toBe('Live');
    expect(session.configured).toHaveLength(1);
    expect(session.configured[0]).toMatchObject({
      keys: {},
      mute: false,
      deaf: false,
      priority: 1,
    });
  });

  it('labels the talk keys with what the desktop bound, until the leave', async () => {
    const { ops, state, sessions, controller } = await desktopWith(0, {
      bindings: (args: Record<string, unknown>) =>
        (args.keys as string[]).length ? ['Ctrl+Alt+R', 'F8'] : null,
    });
    ops.join();
    await settle();
    sessions.last().connection.resolve();
    await settle();
    expect(state().boundKeys).toEqual(['Ctrl+Alt+R', 'F8']);
    expect(controller.getModel().derived.channels.map((c) => c.key)).toEqual([
      'Voice activation',
      'Ctrl+Alt+R',
      'F8',
    ]);
    ops.leave();
    expect(state().boundKeys).toBeNull();
    expect(state().talkKeys).toEqual(['Ctrl+Shift+R', 'Ctrl+Shift+B']);
  });

  it('pushes every settings change while live, and each press on the latest map', async () => {
    const { ops, sessions } = start(LAB);
    ops.join();
    const session = sessions.last();
    expect(session.access).toBeNull();
    ops.press('p1', 1); // held while joining: cleared by nothing, pushed only once live
    session.connection.resolve();
    await settle();
    expect(session.configured.at(-1)?.keys).toEqual({ p1: 'Mouse4' });

    ops.press('KeyB', 2);
    ops.release('p1');
    expect(session.configured.at(-1)?.keys).toEqual({ KeyB: 'Mouse5' });
    ops.set('mute', true);
    expect(session.configured.at(-1)).toMatchObject({ mute: true, keys: { KeyB: 'Mouse5' } });
    const pushed = session.configured.length;
    ops.set('view', 'Mixer');
    ops.set('displayName', 'x');
    expect(session.configured).toHaveLength(pushed);
  });

  it('remembers the sound choices: tail and cues reach the live session at once, suppression the next join', async () => {
    const storage = window.localStorage;
    storage.clear();
    const sessions = fakeSessions();
    const make = () =>
      new Controller({ modes: LAB, host: null, createSession: sessions.factory, storage });
    const controller = make();
    stops.push(controller.start(window));
    const { ops } = controller;
    ops.join();
    const session = sessions.last();
    expect(session.suppression).toBe('Standard');
    session.connection.resolve();
    await settle();
    expect(session.configured.at(-1)).toMatchObject({ tail: 150, cues: { 1: true, 2: true } });

    ops.setSound('tail', 400);
    ops.setSound('cues', { 1: true, 2: false });
    ops.setSound('suppression', 'Strong');
    expect(session.configured.at(-1)).toMatchObject({ tail: 400, cues: { 1: true, 2: false } });
    expect(session.suppression).toBe('Standard');
    ops.leave();
    ops.join();
    expect(sessions.last().suppression).toBe('Strong');

    // A window opened later starts from the stored choices.
    expect(make().getModel().state.sound).toEqual({
      tail: 400,
      cues: { 1: true, 2: false },
      suppression: 'Strong',
    });
    storage.clear();
  });

  it.each(['bindings', 'connect'] as const)(
    'Cancel while waiting for %s: Offline at once, no alert, never Live afterwards',
    async (waitingFor) => {
      const bindings = deferred<null>();
      const { ops, state, sessions, host } = await desktopWith(1, {
        bindings: (args: Record<string, unknown>) =>
          (args.keys as string[]).length ? bindings.promise : null,
      });
      ops.join();
      const session = sessions.last();
      if (waitingFor === 'connect') {
        bindings.resolve(null);
        await settle();
      }
      ops.leave();
      expect(state()).toMatchObject({ status: 'Offline', alert: '', sessionState: null });
      expect(session.closed).toBe(1);
      expect(host.argsOf('bindings').at(-1)).toEqual({ keys: [], mouse: false });

      bindings.resolve(null);
      session.connection.resolve();
      await settle();
      expect(state()).toMatchObject({ status: 'Offline', alert: '' });
      session.update({ members: [[1], [1], [1]], speakers: [[], [], []], sending: -1 });
      expect(state().sessionState).toBeNull();
      expect(session.configured).toEqual([]);
    },
  );

  it('ignores the failure of a cancelled attempt', async () => {
    const { ops, state, sessions } = start(LAB);
    ops.join();
    const session = sessions.last();
    ops.leave();
    session.connection.reject(new Error('Disconnected'));
    await settle();
    expect(state()).toMatchObject({ status: 'Offline', alert: '' });
  });

  it.each([2, 5, 7])('seat %i sends no bindings at join and the reset at leave', async (seat) => {
    const { ops, state, sessions, host } = await desktopWith(seat);
    ops.join();
    sessions.last().connection.resolve();
    await settle();
    expect(state().status).toBe('Live');
    expect(host.argsOf('bindings')).toEqual([]);
    ops.leave();
    expect(host.argsOf('bindings')).toEqual([{ keys: [], mouse: false }]);
  });

  it('a refused bindings at join shows the host text, closes the session and sends the reset', async () => {
    const refusal = 'Choose two different shortcuts.';
    const { ops, state, sessions, host } = await desktopWith(0, {
      bindings: (args: Record<string, unknown>) =>
        (args.keys as string[]).length ? Promise.reject(refusal) : null,
    });
    ops.join();
    await settle();
    expect(state()).toMatchObject({ status: 'Offline', alert: refusal });
    expect(sessions.last().closed).toBe(1);
    expect(host.argsOf('bindings')).toEqual([
      { keys: ['Ctrl+Shift+R', 'Ctrl+Shift+B'], mouse: false },
      { keys: [], mouse: false },
    ]);
  });

  it('a session that fails while connecting gives one alert, its own message', async () => {
    const { ops, state, sessions, host } = await desktopWith(3);
    ops.join();
    const session = sessions.last();
    session.failed('Connection interrupted. Rejoin to enable the mic.');
    session.connection.reject(new Error('Disconnected'));
    await settle();
    expect(state()).toMatchObject({
      status: 'Offline',
      alert: 'Connection interrupted. Rejoin to enable the mic.',
    });
    expect(host.argsOf('bindings')).toHaveLength(1);
  });

  it('a failed connect leaves with its message', async () => {
    const { ops, state, sessions } = start(LAB);
    ops.join();
    sessions.last().connection.reject(new Error('Seat unavailable'));
    await settle();
    expect(state()).toMatchObject({ status: 'Offline', alert: 'Seat unavailable' });
    expect(sessions.last().closed).toBe(1);
  });

  it('a live session failure leaves with its message and drops the session state', async () => {
    const { ops, state, sessions } = start(LAB);
    ops.join();
    const session = sessions.last();
    session.connection.resolve();
    await settle();
    session.update({ members: [[0, 2], [0], [0]], speakers: [['Wren'], [], []], sending: 0 });
    expect(state().sessionState?.members[0]).toEqual([0, 2]);
    session.failed('Room disconnected');
    expect(state()).toMatchObject({
      status: 'Offline',
      alert: 'Room disconnected',
      sessionState: null,
    });
  });

  it('a live desktop leader whose connection is lost unregisters its shortcuts and drops held keys', async () => {
    const { ops, state, sessions, host } = await desktopWith(0);
    ops.join();
    await settle();
    const session = sessions.last();
    session.connection.resolve();
    await settle();
    host.emit('talk-key', [1, true]);
    expect(state()).toMatchObject({ status: 'Live', held: { native1: 'Mouse4' } });
    session.failed('Connection interrupted. Rejoin to enable the mic.');
    expect(state()).toMatchObject({
      status: 'Offline',
      alert: 'Connection interrupted. Rejoin to enable the mic.',
      held: {},
    });
    expect(session.closed).toBe(1);
    expect(host.argsOf('bindings').at(-1)).toEqual({ keys: [], mouse: false });
  });

  it('a session notice shows in the alert line while live; leaving clears it', async () => {
    const { ops, state, sessions } = start(LAB);
    ops.join();
    const session = sessions.last();
    session.connection.resolve();
    await settle();
    const quiet = { members: [[0], [0], [0]], speakers: [[], [], []], sending: -1 } as const;
    session.update({ ...quiet, notice: 'A voice could not be decrypted.' });
    expect(state()).toMatchObject({ status: 'Live', alert: 'A voice could not be decrypted.' });
    session.update(quiet);
    expect(state().alert).toBe('A voice could not be decrypted.');
    ops.leave();
    expect(state()).toMatchObject({ status: 'Offline', alert: '' });
  });

  it('pagehide leaves the live session and clears the held keys', async () => {
    const { ops, state, sessions, host } = await desktopWith(0);
    ops.join();
    const session = sessions.last();
    session.connection.resolve();
    await settle();
    host.emit('talk-key', [1, true]);
    window.dispatchEvent(new Event('pagehide'));
    expect(state()).toMatchObject({ status: 'Offline', held: {}, alert: '' });
    expect(session.closed).toBe(1);
    expect(host.argsOf('bindings').at(-1)).toEqual({ keys: [], mouse: false });
  });
});

describe('held keys', () => {
  it('R and B held together in the lab browser give two held values', () => {
    const { state } = start(LAB);
    key('keydown', 'KeyR');
    key('keydown', 'KeyB');
    expect(state().held).toEqual({ KeyR: 'Mouse4', KeyB: 'Mouse5' });
    key('keyup', 'KeyR');
    expect(state().held).toEqual({ KeyB: 'Mouse5' });
  });

  it.each([
    ['Ctrl+R', { ctrlKey: true }],
    ['Command+B', { metaKey: true }],
    ['Alt+R', { altKey: true }],
    ['an auto-repeat', { repeat: true }],
  ])('%s does not talk; Shift+R does', (_, init) => {
    const { state } = start(LAB);
    key('keydown', 'KeyR', init);
    expect(state().held).toEqual({});
    key('keydown', 'KeyR', { shiftKey: true });
    expect(state().held).toEqual({ KeyR: 'Mouse4' });
  });

  it.each(['input', 'textarea', 'select'])('R typed into a %s does not talk', (tag) => {
    const { state } = start(LAB);
    const field = document.body.appendChild(document.createElement(tag));
    field.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyR', bubbles: true }));
    expect(state().held).toEqual({});
    field.remove();
  });

  it('a keyup from a text field still releases', () => {
    const { state } = start(LAB);
    key('keydown', 'KeyB');
    const field = document.body.appendChild(document.createElement('input'));
    field.dispatchEvent(new KeyboardEvent('keyup', { code: 'KeyB', ctrlKey: true, bubbles: true }));
    expect(state().held).toEqual({});
    field.remove();
  });

  it('side mouse buttons talk without navigating', () => {
    const { state } = start(LAB);
    const down = new MouseEvent('mousedown', { button: 3, cancelable: true });
    window.dispatchEvent(down);
    window.dispatchEvent(new MouseEvent('mousedown', { button: 4, cancelable: true }));
    expect(down.defaultPrevented).toBe(true);
    expect(state().held).toEqual({ '3': 'Mouse4', '4': 'Mouse5' });
    const up = new MouseEvent('mouseup', { button: 3, cancelable: true });
    window.dispatchEvent(up);
    expect(up.defaultPrevented).toBe(true);
    expect(state().held).toEqual({ '4': 'Mouse5' });
  });

  it('window keys and mouse buttons do not talk in the desktop window', async () => {
    const { state } = start(DESKTOP);
    await settle();
    key('keydown', 'KeyR');
    window.dispatchEvent(new MouseEvent('mousedown', { button: 3 }));
    expect(state().held).toEqual({});
  });

  it('entries from the host survive blur and visibility changes; local ones do not', async () => {
    const { ops, state, host } = start(DESKTOP);
    await settle();
    host.emit('talk-key', [1, true]);
    host.emit('talk-mouse', 2);
    ops.press('p7', 2);
    ops.press('focus1', 1);
    window.dispatchEvent(new Event('blur'));
    expect(state().held).toEqual({ native1: 'Mouse4', nativeM2: 'Mouse5' });
    ops.press('p8', 1);
    document.dispatchEvent(new Event('visibilitychange'));
    expect(state().held).toEqual({ native1: 'Mouse4', nativeM2: 'Mouse5' });
  });

  it('host events press and release their own sources', async () => {
    const { state, host } = start(DESKTOP);
    await settle();
    host.emit('talk-key', [2, true]);
    host.emit('talk-mouse', 3);
    expect(state().held).toEqual({ native2: 'Mouse5', nativeM1: 'Mouse4', nativeM2: 'Mouse5' });
    host.emit('talk-mouse', 1);
    host.emit('talk-key', [2, false]);
    expect(state().held).toEqual({ nativeM1: 'Mouse4' });
  });

  it('one input released keeps the other that holds the same channel', () => {
    const { ops, state } = start(LAB);
    key('keydown', 'KeyR');
    ops.press('p1', 1);
    key('keyup', 'KeyR');
    expect(state().held).toEqual({ p1: 'Mouse4' });
  });

  it('choosing an access clears the held keys and picks the first channel of the seat', async () => {
    const { ops, state, host } = start(DESKTOP);
    await settle();
    host.emit('talk-key', [1, true]);
    ops.selectAccess(seatAccess(6));
    expect(state()).toMatchObject({ held: {}, seat: 6, selectedChannel: 0 });
    ops.selectAccess(null);
    expect(state()).toMatchObject({ seat: 0, selectedChannel: 1, access: null });
  });

  it('readies the voice engine when a seat is accepted, before any join, and not when it is cleared', async () => {
    const { ops, prepared, sessions } = start(DESKTOP);
    await settle();
    ops.selectAccess(null);
    expect(prepared).not.toHaveBeenCalled();
    ops.selectAccess(seatAccess(3));
    expect(prepared).toHaveBeenCalledTimes(1);
    expect(sessions.made).toEqual([]);
  });

  it.each([
    ['the desktop lab, once local_lab answers true', DESKTOP, true, 1],
    ['the desktop by invitation, not before a seat is accepted', DESKTOP, false, 0],
    ['the lab browser, from the start', LAB, false, 1],
    ['the demo, never', DEMO, false, 0],
  ])('readies the voice engine in %s', async (_, modes, localLab, times) => {
    const { prepared } = start(modes, { local_lab: localLab });
    await settle();
    expect(prepared).toHaveBeenCalledTimes(times);
  });
});

describe('keeping the Compact view on top', () => {
  it('asks the host for on top exactly while the Compact view is pinned', async () => {
    const { ops, host } = start(DESKTOP);
    await settle();
    ops.setPinned(true);
    ops.set('view', 'Compact');
    ops.set('view', 'Mixer');
    ops.set('view', 'Compact');
    ops.setPinned(false);
    ops.setPinned(true);
    expect(host.argsOf('keep_on_top')).toEqual(
      [true, false, true, false, true].map((on) => ({ on })),
    );
  });

  it('remembers the pin for the next window, which stays put until Compact is shown', async () => {
    const storage = new Map<string, string>();
    const local = {
      getItem: (key: string) => storage.get(key) ?? null,
      setItem: (key: string, value: string) => void storage.set(key, value),
    } as Storage;
    start(DESKTOP, {}, local).ops.setPinned(true);
    const next = start(DESKTOP, {}, local);
    await settle();
    expect(next.state().pinned).toBe(true);
    expect(next.host.argsOf('keep_on_top')).toEqual([]);
    next.ops.set('view', 'Compact');
    expect(next.host.argsOf('keep_on_top')).toEqual([{ on: true }]);
  });

  it("shows the host's refusal in the alert line", async () => {
    const { ops, state } = start(DESKTOP, {
      keep_on_top: () => Promise.reject('The window manager refused.'),
    });
    await settle();
    ops.setPinned(true);
    ops.set('view', 'Compact');
    await settle();
    expect(state().alert).toBe('The window manager refused.');
  });
});
