// Talk inputs in the real desktop window while another X client holds the focus: global shortcuts
// and the side mouse buttons reach the page as "talk-key" and "talk-mouse" through the real bridge.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { HOST_EXECUTABLE, startDesktop, type Desktop } from './support/desktop';
import { startXTest, XTEST_TOOL, type XTest } from './support/xtest';

type Heard = ['talk-key', [number, boolean]] | ['talk-mouse', number];
type Answer = { value: unknown } | { error: string };

let desktop: Desktop;
let x: XTest;

beforeAll(async () => {
  for (const file of [HOST_EXECUTABLE, XTEST_TOOL]) {
    if (!existsSync(file)) throw new Error(`${file} is missing: build it with cmake --build build`);
  }
  desktop = await startDesktop();
  x = await startXTest();
  // The tool's own window takes the focus from the Halvane window, as a game would.
  await x.send('focus');
  await desktop.page.evaluate(async () => {
    const heard: unknown[] = [];
    (window as unknown as { heard: unknown[] }).heard = heard;
    const bridge = window.__HALVANE_HOST__!;
    await bridge.listen('talk-key', (e) => heard.push(['talk-key', e.payload]));
    await bridge.listen('talk-mouse', (e) => heard.push(['talk-mouse', e.payload]));
  });
});

afterAll(async () => {
  await x?.close();
  await desktop?.stop();
});

const bindings = (keys: string[], mouse: boolean): Promise<Answer> =>
  desktop.page.evaluate(
    (keys, mouse) =>
      window.__HALVANE_HOST__!.invoke('bindings', { keys, mouse }).then(
        (value) => ({ value }),
        (error: unknown) => ({ error: String(error) }),
      ),
    keys,
    mouse,
  );

/** Empties the page's record of events and answers what it held. */
const takeHeard = (): Promise<Heard[]> =>
  desktop.page.evaluate(() => (window as unknown as { heard: Heard[] }).heard.splice(0));

/** Waits until the page has heard `count` events since the last take, and takes them. */
async function waitHeard(count: number): Promise<Heard[]> {
  await desktop.page.waitForFunction(
    (n) => (window as unknown as { heard: unknown[] }).heard.length >= n,
    { timeout: 10_000 },
    count,
  );
  return takeHeard();
}

async function keys(...commands: string[]) {
  for (const command of commands) await x.send(command);
}

/** Whether the other client can grab the combination, that is, nobody else holds it. */
async function otherCanGrab(grab: string): Promise<boolean> {
  const probe = await startXTest();
  try {
    await probe.send(`grab ${grab}`);
    return true;
  } catch {
    return false;
  } finally {
    await probe.close();
  }
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('global talk shortcuts and side buttons', () => {
  it('reports Control+Shift+B as talk-key 2, pressed then released', async () => {
    expect(await bindings(['Ctrl+Shift+R', 'Ctrl+Shift+B'], true)).toEqual({ value: null });
    await keys('key-down Control_L', 'key-down Shift_L', 'key-down b');
    await keys('key-up b', 'key-up Shift_L', 'key-up Control_L');
    expect(await waitHeard(2)).toEqual([
      ['talk-key', [2, true]],
      ['talk-key', [2, false]],
    ]);
  });

  it('a second call releases the first pair and numbers the new one from 1', async () => {
    expect(await bindings(['F9', 'F10'], false)).toEqual({ value: null });
    expect(await otherCanGrab('r control shift')).toBe(true);
    expect(await otherCanGrab('b control shift')).toBe(true);
    await keys('key-down F10', 'key-up F10', 'key-down F9', 'key-up F9');
    expect(await waitHeard(4)).toEqual([
      ['talk-key', [2, true]],
      ['talk-key', [2, false]],
      ['talk-key', [1, true]],
      ['talk-key', [1, false]],
    ]);
  });

  it('a key held for 1.2 s gives one press and one release', async () => {
    expect(await bindings(['F7', 'F8'], true)).toEqual({ value: null });
    await keys('key-down F7', 'sleep 1200', 'key-up F7');
    // F8 afterwards marks the end: any repeat of F7 would have arrived before it.
    await keys('key-down F8', 'key-up F8');
    expect(await waitHeard(4)).toEqual([
      ['talk-key', [1, true]],
      ['talk-key', [1, false]],
      ['talk-key', [2, true]],
      ['talk-key', [2, false]],
    ]);
  });

  it('reports side buttons 4 and 5 as the mouse mask 1, 3, 2, 0', async () => {
    // The monitor was switched on by the call above, more than a second ago: it is past its
    // arming pass. X numbers the side buttons 8 and 9; each step waits for its event, since the
    // monitor samples every 10 ms.
    const steps: [string, number][] = [
      ['button-down 8', 1],
      ['button-down 9', 3],
      ['button-up 8', 2],
      ['button-up 9', 0],
    ];
    for (const [command, mask] of steps) {
      await x.send(command);
      expect(await waitHeard(1)).toEqual([['talk-mouse', mask]]);
    }
  });

  it('a combination that another client holds is refused and nothing stays on', async () => {
    const other = await startXTest();
    try {
      await other.send('grab b control shift');
      expect(await bindings(['F6', 'Ctrl+Shift+B'], true)).toEqual({
        error: 'Cannot register Ctrl+Shift+B: another application holds this shortcut',
      });
      for (const key of ['F6', 'F7', 'F8']) expect(await otherCanGrab(key)).toBe(true);
    } finally {
      await other.close();
    }
    // The monitor is off: a side button held for several of its passes is not reported.
    await keys('button-down 8', 'sleep 300', 'button-up 8', 'sleep 300');
    await keys('key-down F6', 'key-up F6');
    await pause(300);
    expect(await takeHeard()).toEqual([]);
  });

  it('an empty list clears the shortcuts, whatever mouse says', async () => {
    expect(await bindings(['F11', 'F12'], true)).toEqual({ value: null });
    expect(await bindings([], true)).toEqual({ value: null });
    for (const key of ['F11', 'F12']) expect(await otherCanGrab(key)).toBe(true);
    await keys('button-down 9', 'sleep 300', 'button-up 9', 'sleep 300');
    expect(await takeHeard()).toEqual([]);
  });
});

describe('a session without an X server', () => {
  it('refuses the shortcuts with the reason and keeps running', async () => {
    // The offscreen platform stands in for a pure Wayland session: the host has no X display.
    const alone = await startDesktop({ env: { DISPLAY: '', QT_QPA_PLATFORM: 'offscreen' } });
    try {
      const call = (keys: string[], mouse: boolean) =>
        alone.page.evaluate(
          (keys, mouse) =>
            window.__HALVANE_HOST__!.invoke('bindings', { keys, mouse }).then(
              (value) => ({ value }),
              (error: unknown) => ({ error: String(error) }),
            ),
          keys,
          mouse,
        );
      expect(await call(['Ctrl+Shift+R', 'Ctrl+Shift+B'], true)).toEqual({
        error: 'Cannot register Ctrl+Shift+R: global shortcuts need an X11 session',
      });
      expect(await call([], false)).toEqual({ value: null });
      expect(await alone.page.evaluate(() => window.__HALVANE_HOST__!.invoke('local_lab'))).toBe(
        false,
      );
    } finally {
      await alone.stop();
    }
  });
});
