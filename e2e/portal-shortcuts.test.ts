// Talk keys on a Wayland session through the desktop's global-shortcuts portal: Debian's real
// xdg-desktop-portal on a private session bus, with the tests' own backend standing in for the
// desktop. The window binds both keys in one portal session, hears the portal's Activated and
// Deactivated as "talk-key" presses and releases through the real bridge, paired, and falls back
// to X11 where the portal offers no global shortcuts.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktop, type Desktop } from './support/desktop';
import { PORTAL_BACKEND, XDG_DESKTOP_PORTAL, startPortal, type Portal } from './support/portal';
import { startXTest } from './support/xtest';

type Talk = [number, boolean];
type Answer = { value: unknown } | { error: string };

for (const file of [PORTAL_BACKEND, XDG_DESKTOP_PORTAL]) {
  if (!existsSync(file)) throw new Error(`${file} is missing: run scripts/setup and scripts/build`);
}

async function open(portal: Portal): Promise<Desktop> {
  const desktop = await startDesktop({ env: portal.hostEnv });
  await desktop.page.evaluate(async () => {
    const heard: unknown[] = [];
    (window as unknown as { heard: unknown[] }).heard = heard;
    await window.__HALVANE_HOST__!.listen('talk-key', (e) => heard.push(e.payload));
  });
  return desktop;
}

const bindings = (desktop: Desktop, keys: string[]): Promise<Answer> =>
  desktop.page.evaluate(
    (keys) =>
      window.__HALVANE_HOST__!.invoke('bindings', { keys, mouse: false }).then(
        (value) => ({ value }),
        (error: unknown) => ({ error: String(error) }),
      ),
    keys,
  );

/** Waits until the page has heard `count` talk keys since the last take, and takes them. */
async function heard(desktop: Desktop, count: number): Promise<Talk[]> {
  await desktop.page.waitForFunction(
    (n) => (window as unknown as { heard: unknown[] }).heard.length >= n,
    { timeout: 10_000 },
    count,
  );
  return desktop.page.evaluate(() => (window as unknown as { heard: Talk[] }).heard.splice(0));
}

/** The session path of a backend line "bind <session> ..." or "session <session> ...". */
const sessionOf = (line: string) => line.split(' ')[1]!;

describe('talk keys through the portal', () => {
  let portal: Portal;
  let desktop: Desktop;
  let confirmed = ''; // the session of the dialog that stayed open
  beforeAll(async () => {
    portal = await startPortal();
    desktop = await open(portal);
  });
  afterAll(async () => {
    await desktop?.stop();
    await portal?.stop();
  });

  /** Talk key n goes down and up at the desktop, and the page hears both. */
  async function tapHeard(n: 1 | 2) {
    await portal.send(`press talk-${n}`);
    await portal.send(`release talk-${n}`);
    expect(await heard(desktop, 2)).toEqual([
      [n, true],
      [n, false],
    ]);
  }

  it('binds both keys in one session, preferred as asked, and answers what the desktop bound', async () => {
    await portal.send('choose talk-2 Ctrl+Alt+B');
    expect(await bindings(desktop, ['Ctrl+Shift+R', 'F9'])).toEqual({
      value: ['CTRL+SHIFT+r', 'Ctrl+Alt+B'],
    });
    const session = sessionOf(await portal.next('session '));
    expect(await portal.next('bind ')).toBe(`bind ${session} talk-1=CTRL+SHIFT+r talk-2=F9`);
  });

  it('pairs the scripted presses and releases in order, overlapping keys included', async () => {
    // A second Activated while down is no press, a Deactivated while up no release.
    for (const command of [
      'press talk-1',
      'press talk-2',
      'press talk-1',
      'release talk-1',
      'release talk-1',
      'press talk-1',
      'release talk-2',
      'release talk-1',
      'release talk-2',
      'press talk-2',
      'release talk-2',
    ]) {
      await portal.send(command);
    }
    expect(await heard(desktop, 8)).toEqual([
      [1, true],
      [2, true],
      [1, false],
      [1, true],
      [2, false],
      [1, false],
      [2, true],
      [2, false],
    ]);
  });

  it('binds new keys in the same session, and in a new one where the desktop refuses', async () => {
    expect(await bindings(desktop, ['F9', 'F10'])).toEqual({ value: ['F9', 'F10'] });
    const bound = await portal.next('bind ');
    const session = sessionOf(bound);
    expect(bound).toBe(`bind ${session} talk-1=F9 talk-2=F10`);

    await portal.send('rebind refuse');
    expect(await bindings(desktop, ['F6', 'F7'])).toEqual({ value: ['F6', 'F7'] });
    expect(await portal.next('bind ')).toBe(`bind ${session} talk-1=F6 talk-2=F7`);
    expect(await portal.next('closed ')).toBe(`closed ${session}`);
    const fresh = sessionOf(await portal.next('session '));
    expect(fresh).not.toBe(session);
    expect(await portal.next('bind ')).toBe(`bind ${fresh} talk-1=F6 talk-2=F7`);
    await portal.send('rebind allow');

    await tapHeard(2);
  });

  it('says so when the user cancels the dialog, and holds nothing', async () => {
    await portal.send('answer cancel');
    expect(await bindings(desktop, ['F11', 'F12'])).toEqual({
      error:
        "Cannot register F11 and F12: the desktop's shortcut dialog was cancelled; join again and confirm the keys there",
    });
    const session = sessionOf(await portal.next('bind '));
    expect(await portal.next('closed ')).toBe(`closed ${session}`);
  });

  it('releases a held key when the desktop closes the session', async () => {
    expect(await bindings(desktop, ['F6', 'F7'])).toEqual({ value: ['F6', 'F7'] });
    await portal.next('session ');
    await portal.next('bind ');
    await portal.send('press talk-2');
    expect(await heard(desktop, 1)).toEqual([[2, true]]);
    await portal.send('close');
    expect(await heard(desktop, 1)).toEqual([[2, false]]);

    // Bound again afterwards, the keys work in a new session.
    expect(await bindings(desktop, ['F6', 'F7'])).toEqual({ value: ['F6', 'F7'] });
    const fresh = sessionOf(await portal.next('session '));
    expect(await portal.next('bind ')).toBe(`bind ${fresh} talk-1=F6 talk-2=F7`);
    await tapHeard(1);
  });

  it('answers once the user confirms a dialog that stayed open', async () => {
    await portal.send('answer hold');
    // The page engine holds its messages while the host waits, this evaluation's answer too.
    const call = bindings(desktop, ['F11', 'F12']);
    confirmed = sessionOf(await portal.next('bind '));
    await portal.send('finish');
    expect(await call).toEqual({ value: ['F11', 'F12'] });
    await tapHeard(2);
  });

  it('ends the portal session when the page clears the keys', async () => {
    expect(await bindings(desktop, [])).toEqual({ value: null });
    expect(await portal.next('closed ')).toBe(`closed ${confirmed}`);
  });
});

describe('a portal without global shortcuts', () => {
  let portal: Portal;
  let desktop: Desktop;
  beforeAll(async () => {
    portal = await startPortal({ withoutShortcuts: true });
    desktop = await open(portal);
  });
  afterAll(async () => {
    await desktop?.stop();
    await portal?.stop();
  });

  it('leaves the talk keys to X11, which hears them through the X server', async () => {
    expect(await bindings(desktop, ['F9', 'F10'])).toEqual({ value: null });
    const x = await startXTest();
    try {
      await x.send('key-down F10');
      await x.send('key-up F10');
      expect(await heard(desktop, 2)).toEqual([
        [2, true],
        [2, false],
      ]);
    } finally {
      await x.close();
    }
  });
});
