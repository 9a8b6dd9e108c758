// The lobby in the real desktop window: a host creates a session and copies its codes to the system
// clipboard, and every code brings a second window, with its own profile, to the console on the
// right seat.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  clipboardTargets,
  holdSelection,
  nextClipboard,
  readClipboard,
  readSelection,
} from './support/clipboard';
import { startDesktop, type Desktop } from './support/desktop';
import { startLab, type Lab } from './support/lab';
import { findWindow, xdotool } from './support/xwindow';
import { startXTest } from './support/xtest';

// The server judges each new session, so the host window hosts on the lab.
let lab: Lab;
let SERVER: string;
let SERVER_HOST: string;
let KEY: string;
let SECRET: string;
/** The seats of the session bar's rows, top to bottom, and their labels. */
const INVITE_SEATS = [2, 3, 4, 1, 5, 6, 7];
const INVITE_LABELS = [
  'Squad A · Player 2',
  'Squad A · Player 3',
  'Squad A · Player 4',
  'Squad B · Radio',
  'Squad B · Player 2',
  'Squad B · Player 3',
  'Squad B · Player 4',
];

let host: Desktop | undefined;
let guest: Desktop | undefined;

beforeAll(async () => {
  lab = await startLab();
  ({ key: KEY, secret: SECRET } = lab);
  // Written as a person might type it: upper case and a trailing slash.
  SERVER = `${lab.tlsServer.toUpperCase().replace('WSS:', 'wss:')}/`;
  SERVER_HOST = new URL(lab.tlsServer).host;
  [host, guest] = await Promise.all([
    startDesktop({ env: lab.trustedBy }),
    startDesktop({ env: lab.trustedBy }),
  ]);
  await Promise.all([lobby(host.page), lobby(guest.page)]);
});

afterAll(async () => {
  await Promise.all([host?.stop(), guest?.stop()]);
  await lab?.stop();
});

const lobby = (page: Page) => page.waitForSelector('.lobby .entry', { timeout: 30_000 });

async function clickButton(page: Page, name: string) {
  await (await page.waitForSelector(`::-p-aria(${name})`))!.click();
}

async function typeInto(page: Page, name: string, text: string) {
  const field = (await page.waitForSelector(`[name="${name}"]`))!;
  await field.click({ count: 3 });
  await page.keyboard.press('Backspace');
  await page.keyboard.sendCharacter(text);
}

async function submitHostForm(page: Page, server: string, secret: string) {
  await clickButton(page, 'Host session');
  await typeInto(page, 'url', server);
  await typeInto(page, 'key', `  ${KEY} `);
  await typeInto(page, 'secret', secret);
  await clickButton(page, 'Create private session');
}

const alertText = async (page: Page) =>
  (await page.waitForSelector('.entry [role="alert"]'))!.evaluate((el) => el.textContent);

const sessionBarText = async (page: Page) =>
  (await page.waitForSelector('.invite-bar', { timeout: 10_000 }))!.evaluate(
    (el) => el.textContent,
  );

/** The seat a code is for, read from the subject of its first room pass (after the key). */
function seatOf(code: string): number {
  const pass = code.split('~').slice(3).find(Boolean)!;
  const { sub } = JSON.parse(Buffer.from(pass.split('.')[1]!, 'base64url').toString()) as {
    sub: string;
  };
  return Number(/^seat([0-7])$/.exec(sub)![1]);
}

/** Raises the desktop's window over the others, gives it the X input focus, and waits until its page has the focus. */
async function focus(desktop: Desktop) {
  const window = await findWindow(desktop.pid, 'Halvane');
  await xdotool('windowraise', window);
  await xdotool('windowfocus', '--sync', window);
  await desktop.page.waitForFunction(() => document.hasFocus());
}

/** The labels of the rows that show the check mark. */
const markedRows = (page: Page) =>
  page.$$eval(SEAT_BUTTONS, (rows) =>
    rows.filter((row) => row.querySelector('.lucide-check')).map((row) => row.textContent),
  );

const manualField = (page: Page) => page.$('.passes textarea');

/** Each row's seat button; its "Copy link" button follows it. */
const SEAT_BUTTONS = '.passes .pass > button:first-child';

async function pasteInvitation(page: Page, code: string) {
  await clickButton(page, 'Join session');
  const field = (await page.waitForSelector('textarea[name="invite"]'))!;
  await field.click();
  await page.keyboard.sendCharacter(code);
  await clickButton(page, 'Review invitation');
}

describe('hosting in the desktop window', () => {
  let codes: string[] = [];

  it('creates a session on seat 0 with the server host and seven rows in order', async () => {
    const page = host!.page;
    await submitHostForm(page, SERVER, SECRET);
    const bar = await sessionBarText(page);
    expect(bar).toContain(`Squad A · Radio · ${SERVER_HOST}`);
    expect(await page.$('.shell.Console .join')).not.toBeNull();
    // The secret stays nowhere in the document once signed.
    expect(await page.evaluate((secret) => document.body.innerHTML.includes(secret), SECRET)).toBe(
      false,
    );
    expect(
      await page.$$eval(
        'input',
        (inputs, secret) => inputs.some((i) => i.value === secret),
        SECRET,
      ),
    ).toBe(false);

    await clickButton(page, 'Invite teammates');
    const labels = await page.$$eval(SEAT_BUTTONS, (buttons) => buttons.map((b) => b.textContent));
    expect(labels).toEqual(INVITE_LABELS);
  });

  it("puts each row's seat code on the system clipboard alone, marked secret, and marks that row alone", async () => {
    const page = host!.page;
    await focus(host!);
    // What another application last selected stays in PRIMARY through every copy.
    const selected = await holdSelection('primary', 'selected elsewhere');
    let clipboard = await readClipboard();
    try {
      for (const [n, label] of INVITE_LABELS.entries()) {
        await clickButton(page, label);
        clipboard = await nextClipboard(clipboard);
        expect(seatOf(clipboard)).toBe(INVITE_SEATS[n]);
        expect(clipboard.startsWith(`HL2~${lab.tlsServer}~`)).toBe(true);
        // A middle click pastes PRIMARY anywhere: the code is never there.
        expect(await readSelection('primary')).toBe('selected elsewhere');
        expect(await clipboardTargets()).toContain('x-kde-passwordManagerHint');
        expect(await readSelection('clipboard', 'x-kde-passwordManagerHint')).toBe('secret');
        await page.waitForFunction(
          (l: string) =>
            [...document.querySelectorAll('.passes button')].some(
              (row) => row.textContent === l && row.querySelector('.lucide-check'),
            ),
          {},
          label,
        );
        expect(await markedRows(page)).toEqual([label]);
        expect(await manualField(page)).toBeNull();
        codes.push(clipboard);
      }
    } finally {
      await selected.stop();
    }
    // One session, one media key: 32 bytes in base64url.
    const keys = new Set(codes.map((code) => code.split('~')[2]));
    expect(keys.size).toBe(1);
    expect([...keys][0]).toMatch(/^[A-Za-z0-9_-]{43}$/);
  });

  it("puts a row's link on the system clipboard: halvane: and the seat's code", async () => {
    const page = host!.page;
    const before = await readClipboard();
    await clickButton(page, 'Copy link for Squad B · Radio');
    expect(await nextClipboard(before)).toBe(`halvane:${codes[3]}`);
    await clickButton(page, 'Squad B · Player 4');
    expect(await nextClipboard(`halvane:${codes[3]}`)).toBe(codes[6]);
  });

  it('offers the code by hand only when the clipboard refuses, selected whole by a click', async () => {
    const page = host!.page;
    const last = await readClipboard();
    // A copy is refused while the page does not have the focus, as the engine refuses a page's
    // own clipboard writes. A
    // pointer click would give the window the focus back, so the row is clicked from within the
    // page while another window holds it.
    const other = await startXTest();
    try {
      await other.send('focus');
      await page.waitForFunction(() => !document.hasFocus());
      await page.$$eval(SEAT_BUTTONS, (rows) =>
        rows.find((row) => row.textContent === 'Squad B · Player 2')!.click(),
      );
      const field = (await page.waitForSelector('.passes textarea'))!;
      const code = await field.evaluate((el) => (el as HTMLTextAreaElement).value);
      expect(seatOf(code)).toBe(5);
      expect(await field.evaluate((el) => el.getAttribute('aria-label'))).toBe(
        'Copy invitation manually',
      );
      expect(await markedRows(page)).toEqual(['Squad B · Player 4']);
      expect(await readClipboard()).toBe(last);
    } finally {
      await other.close();
    }

    // Real pointer clicks at two points of the field: the first focuses it, the second lands on
    // the focused field. Each leaves the whole code selected, not a caret. The engine offers a
    // selection as PRIMARY, which the host gives up at once: no one holds it afterwards.
    await focus(host!);
    const selected = await holdSelection('primary', 'selected elsewhere');
    const window = await findWindow(host!.pid, 'Halvane');
    const box = (await (await manualField(page))!.boundingBox())!;
    await page.evaluate(() => {
      const seen = window as unknown as { releases: number };
      seen.releases = 0;
      document.addEventListener('mouseup', () => seen.releases++);
    });
    for (const [n, x] of [0.25, 0.75].entries()) {
      await xdotool(
        'mousemove',
        '--window',
        window,
        String(Math.round(box.x + box.width * x)),
        String(Math.round(box.y + box.height / 2)),
        'click',
        '1',
      );
      await page.waitForFunction(
        (count: number) => (window as unknown as { releases: number }).releases === count,
        {},
        n + 1,
      );
      expect(
        await page.evaluate(() => {
          const field = document.activeElement as HTMLTextAreaElement;
          return [field.matches('.passes textarea'), field.selectionStart, field.selectionEnd];
        }),
      ).toEqual([true, 0, codes[4]!.length]);
      expect(await readSelection('primary')).toBeNull();
      // Apart in time, so that the two clicks make no double click.
      await new Promise((resolve) => setTimeout(resolve, 600));
    }

    await selected.stop();

    // The next copy that succeeds takes the field away again.
    await clickButton(page, 'Squad A · Player 2');
    expect(seatOf(await nextClipboard(last))).toBe(2);
    await page.waitForFunction(() => !document.querySelector('.passes textarea'));
    expect(await markedRows(page)).toEqual(['Squad A · Player 2']);
  });

  it('brings a second window to the console on the seat of each code', async () => {
    expect(codes).toHaveLength(7);
    const page = guest!.page;
    for (const [n, code] of codes.entries()) {
      await pasteInvitation(page, code);
      expect(await sessionBarText(page)).toContain(`${INVITE_LABELS[n]} · ${SERVER_HOST}`);
      expect(await page.$('::-p-text(Invite teammates)')).toBeNull();
      await clickButton(page, 'Change session');
      await lobby(page);
    }
  });
});

describe('lobby messages in the desktop window', () => {
  it('refuses an insecure address without signing, and empties the secret', async () => {
    const page = guest!.page;
    await submitHostForm(page, lab.tlsServer.replace('wss:', 'ws:'), SECRET);
    expect(await alertText(page)).toBe(
      'Use a secure LiveKit address such as wss://your-project.livekit.cloud.',
    );
    expect(await page.$eval('[name="secret"]', (el) => (el as HTMLInputElement).value)).toBe('');
  });

  it('shows the host refusal of a short secret, and empties the secret', async () => {
    const page = guest!.page;
    await submitHostForm(page, SERVER, SECRET.slice(0, 31));
    await page.waitForFunction(() =>
      document.querySelector('.entry [role="alert"]')?.textContent?.startsWith('Check'),
    );
    expect(await alertText(page)).toBe('Check the project API key and secret.');
    expect(await page.$eval('[name="secret"]', (el) => (el as HTMLInputElement).value)).toBe('');
  });

  it('refuses a damaged code', async () => {
    const page = guest!.page;
    await pasteInvitation(page, 'HL1~wss://example.livekit.cloud~abc.d=f.ghi~~abc.def.ghi');
    await page.waitForFunction(() =>
      document.querySelector('.entry [role="alert"]')?.textContent?.startsWith('Invalid'),
    );
    expect(await alertText(page)).toBe('Invalid invitation. Ask the host for a fresh copy.');
  });
});
