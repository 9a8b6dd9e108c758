// Talk inputs in the real desktop window while a stand-in game holds the focus: global shortcuts
// and the side mouse buttons reach the page as "talk-key" and "talk-mouse" through the real
// bridge, and the game keeps receiving every key, the talk keys included.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { HOST_EXECUTABLE, startDesktop, type Desktop } from './support/desktop';
import { GAME, startGame, type Game } from './support/game';
import { startXTest, XTEST_TOOL, type XTest } from './support/xtest';

type Heard = ['talk-key', [number, boolean]] | ['talk-mouse', number];
type Answer = { value: unknown } | { error: string };

let desktop: Desktop;
let x: XTest;

beforeAll(async () => {
  for (const file of [HOST_EXECUTABLE, XTEST_TOOL, GAME]) {
    if (!existsSync(file)) throw new Error(`${file} is missing: build it with cmake --build build`);
  }
  desktop = await startDesktop();
  x = await startXTest();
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

/** Down and up of a key, as "key-down F6", "key-up F6". */
const tap = (key: string) => [`key-down ${key}`, `key-up ${key}`];
const talk = (n: number, pressed: boolean): Heard => ['talk-key', [n, pressed]];

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('global talk shortcuts and side buttons, a game focused', () => {
  let game: Game;
  beforeAll(async () => {
    game = await startGame();
  });
  afterAll(async () => {
    await game?.close();
  });

  it('reports Control+Shift+B as talk-key 2, pressed then released', async () => {
    expect(await bindings(['Ctrl+Shift+R', 'Ctrl+Shift+B'], true)).toEqual({ value: null });
    await keys('key-down Control_L', 'key-down Shift_L', 'key-down b');
    await keys('key-up b', 'key-up Shift_L', 'key-up Control_L');
    expect(await waitHeard(2)).toEqual([talk(2, true), talk(2, false)]);
  });

  it('the game keeps its keyboard while a talk key is held, the talk key included', async () => {
    expect(await bindings(['F6', 'F7'], false)).toEqual({ value: null });
    await game.take();
    await keys('key-down w', 'key-down F6', 'key-up w', ...tap('a'), 'key-up F6');
    expect(await waitHeard(2)).toEqual([talk(1, true), talk(1, false)]);
    // Exactly the keys, in order: no focus event at all, so no FocusOut of mode NotifyGrab.
    expect(await game.take()).toEqual([
      'KeyPress w',
      'KeyPress F6',
      'KeyRelease w',
      'KeyPress a',
      'KeyRelease a',
      'KeyRelease F6',
    ]);
  });

  it.each([
    {
      order: 'F6↓ F7↓ F6↑ F7↑',
      keys: ['F6', 'F7'],
      play: ['key-down F6', 'key-down F7', 'key-up F6', 'key-up F7'],
      heard: [talk(1, true), talk(2, true), talk(1, false), talk(2, false)],
    },
    {
      order: 'F6↓ F7↓ F7↑ F6↑',
      keys: ['F6', 'F7'],
      play: ['key-down F6', 'key-down F7', 'key-up F7', 'key-up F6'],
      heard: [talk(1, true), talk(2, true), talk(2, false), talk(1, false)],
    },
    {
      order: 'F7↓ F6↓ F7↑ F6↑',
      keys: ['F6', 'F7'],
      play: ['key-down F7', 'key-down F6', 'key-up F7', 'key-up F6'],
      heard: [talk(2, true), talk(1, true), talk(2, false), talk(1, false)],
    },
    {
      order: 'Ctrl+Shift+R↓, B↓ with the modifiers held, R↑ B↑',
      keys: ['Ctrl+Shift+R', 'Ctrl+Shift+B'],
      play: [
        'key-down Control_L',
        'key-down Shift_L',
        'key-down r',
        'key-down b',
        'key-up r',
        'key-up b',
        'key-up Shift_L',
        'key-up Control_L',
      ],
      heard: [talk(1, true), talk(2, true), talk(1, false), talk(2, false)],
    },
  ])('overlapping talk keys, $order: every press has its release', async (row) => {
    expect(await bindings(row.keys, false)).toEqual({ value: null });
    await keys(...row.play);
    expect(await waitHeard(row.heard.length)).toEqual(row.heard);
  });

  it('a talk key held across a change of focus comes up', async () => {
    expect(await bindings(['F6', 'F7'], false)).toEqual({ value: null });
    await keys('key-down F6');
    expect(await waitHeard(1)).toEqual([talk(1, true)]);
    // The tool's own window takes the focus from the game.
    await keys('focus', 'key-up F6');
    expect(await waitHeard(1)).toEqual([talk(1, false)]);
    await game.focus();
  });

  it('a talk key held while the list is cleared reports nothing further', async () => {
    expect(await bindings(['F6', 'F7'], false)).toEqual({ value: null });
    await keys('key-down F6');
    expect(await waitHeard(1)).toEqual([talk(1, true)]);
    expect(await bindings([], false)).toEqual({ value: null });
    await keys('key-up F6');
    // F7, bound again afterwards, marks the end: a late release of F6 would come before it.
    expect(await bindings(['F6', 'F7'], false)).toEqual({ value: null });
    await keys(...tap('F7'));
    expect(await waitHeard(2)).toEqual([talk(2, true), talk(2, false)]);
  });

  it('a second call forgets the first pair and numbers the new one from 1', async () => {
    expect(await bindings(['Ctrl+Shift+R', 'Ctrl+Shift+B'], false)).toEqual({ value: null });
    expect(await bindings(['F9', 'F10'], false)).toEqual({ value: null });
    await keys('key-down Control_L', 'key-down Shift_L', ...tap('r'), ...tap('b'));
    await keys('key-up Shift_L', 'key-up Control_L');
    await keys(...tap('F10'), ...tap('F9'));
    expect(await waitHeard(4)).toEqual([
      talk(2, true),
      talk(2, false),
      talk(1, true),
      talk(1, false),
    ]);
  });

  it('a key held for 1.2 s gives one press and one release', async () => {
    expect(await bindings(['F7', 'F8'], true)).toEqual({ value: null });
    await keys('key-down F7', 'sleep 1200', 'key-up F7');
    // F8 afterwards marks the end: any repeat of F7 would have arrived before it.
    await keys(...tap('F8'));
    expect(await waitHeard(4)).toEqual([
      talk(1, true),
      talk(1, false),
      talk(2, true),
      talk(2, false),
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

  it('a combination that another client grabs is bound all the same, and the client keeps it', async () => {
    const other = await startXTest();
    try {
      await other.send('grab b control shift');
      expect(await bindings(['F6', 'Ctrl+Shift+B'], true)).toEqual({ value: null });
      await keys('key-down Control_L', 'key-down Shift_L', ...tap('b'));
      await keys('key-up Shift_L', 'key-up Control_L');
      expect(await waitHeard(2)).toEqual([talk(2, true), talk(2, false)]);
    } finally {
      await other.close();
    }
    await game.take();
  });

  it('an empty list clears the shortcuts and the monitor, whatever mouse says', async () => {
    expect(await bindings(['F11', 'F12'], true)).toEqual({ value: null });
    expect(await bindings([], true)).toEqual({ value: null });
    await keys(...tap('F11'), ...tap('F12'));
    await keys('button-down 9', 'sleep 300', 'button-up 9', 'sleep 300');
    expect(await takeHeard()).toEqual([]);
  });
});

describe('a game that grabs the keyboard and the pointer', () => {
  let game: Game;
  beforeAll(async () => {
    game = await startGame({ grab: true });
  });
  afterAll(async () => {
    await game?.close();
  });

  it('the talk keys and side buttons still reach the page, and the game keeps its keys', async () => {
    expect(await bindings(['Ctrl+Shift+R', 'F7'], true)).toEqual({ value: null });
    await game.take();
    await keys('key-down Control_L', 'key-down Shift_L', ...tap('r'));
    await keys('key-up Shift_L', 'key-up Control_L', ...tap('F7'));
    expect(await waitHeard(4)).toEqual([
      talk(1, true),
      talk(1, false),
      talk(2, true),
      talk(2, false),
    ]);
    expect(await game.take()).toEqual([
      'KeyPress Control_L',
      'KeyPress Shift_L',
      'KeyPress r',
      'KeyRelease r',
      'KeyRelease Shift_L',
      'KeyRelease Control_L',
      'KeyPress F7',
      'KeyRelease F7',
    ]);
    // Past the monitor's arming pass.
    await pause(200);
    await x.send('button-down 8');
    expect(await waitHeard(1)).toEqual([['talk-mouse', 1]]);
    await x.send('button-up 8');
    expect(await waitHeard(1)).toEqual([['talk-mouse', 0]]);
    expect(await bindings([], false)).toEqual({ value: null });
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
