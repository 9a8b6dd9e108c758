// The lobby in the real desktop window: a host creates a session, and every code it hands out brings a
// second window, with its own profile, to the console on the right seat.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktop, type Desktop } from './support/desktop';
import { startLab, type Lab } from './support/lab';

// The server judges each new session, so the host window hosts on the lab.
let lab: Lab;
let SERVER: string;
let SERVER_HOST: string;
let KEY: string;
let SECRET: string;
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

/** Every code the session bar hands to the clipboard, or offers by hand when the clipboard refuses. */
async function copyCodes(page: Page): Promise<string[]> {
  await page.evaluate(() => {
    const copied: string[] = [];
    (window as unknown as { copied: string[] }).copied = copied;
    const clipboard = navigator.clipboard;
    const write = clipboard?.writeText.bind(clipboard);
    if (clipboard && write) {
      clipboard.writeText = (text: string) => {
        copied.push(text);
        return write(text);
      };
    }
  });
  const codes: string[] = [];
  for (const label of INVITE_LABELS) {
    await clickButton(page, label);
    const code = await page.waitForFunction(
      (n: number) => {
        const manual = document.querySelector<HTMLTextAreaElement>('.passes textarea');
        const copied = (window as unknown as { copied: string[] }).copied;
        return copied[n] ?? (manual?.value.startsWith('HL1~') ? manual.value : null);
      },
      {},
      codes.length,
    );
    codes.push((await code.jsonValue()) as string);
    // A refused copy leaves the code in the manual field; clear it so the next one is seen anew.
    await page.evaluate(() => {
      const manual = document.querySelector<HTMLTextAreaElement>('.passes textarea');
      if (manual) manual.value = '';
    });
  }
  return codes;
}

async function pasteInvitation(page: Page, code: string) {
  await clickButton(page, 'Join session');
  const field = (await page.waitForSelector('textarea[name="invite"]'))!;
  await field.click();
  await page.keyboard.sendCharacter(code);
  await clickButton(page, 'Review invitation');
}

describe('hosting in the desktop window', () => {
  let codes: string[] = [];

  it('creates a session on seat 0 with the server host and seven codes in order', async () => {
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
    const labels = await page.$$eval('.passes button', (buttons) =>
      buttons.map((b) => b.textContent),
    );
    expect(labels).toEqual(INVITE_LABELS);
    codes = await copyCodes(page);
    expect(codes).toHaveLength(7);
    codes.forEach((code) => expect(code.startsWith(`HL1~${lab.tlsServer}~`)).toBe(true));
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
