// What a person does in the desktop window's lobby: host a session, paste a code, read the alert.
import type { Page } from 'puppeteer-core';

export const waitForLobby = (page: Page) =>
  page.waitForSelector('.lobby .entry', { timeout: 30_000 });

export async function clickButton(page: Page, name: string) {
  await (await page.waitForSelector(`::-p-aria(${name})`))!.click();
}

/** Replaces the text of the named field as typed by hand. */
export async function typeInto(page: Page, name: string, text: string) {
  const field = (await page.waitForSelector(`[name="${name}"]`))!;
  await field.click({ count: 3 });
  await page.keyboard.press('Backspace');
  await page.keyboard.sendCharacter(text);
}

export interface Project {
  server: string;
  key: string;
  secret: string;
}

/** Fills "Host session" and presses "Create private session". */
export async function hostSession(page: Page, project: Project) {
  await clickButton(page, 'Host session');
  await typeInto(page, 'url', project.server);
  await typeInto(page, 'key', project.key);
  await typeInto(page, 'secret', project.secret);
  await clickButton(page, 'Create private session');
}

/** Pastes a code into "Join session" and presses "Review invitation". */
export async function pasteInvitation(page: Page, code: string) {
  await clickButton(page, 'Join session');
  await typeInto(page, 'invite', code);
  await clickButton(page, 'Review invitation');
}

/** The session bar's text once the lobby has given way to it, or the lobby's alert: whichever comes. */
export async function lobbyOutcome(page: Page): Promise<{ bar: string } | { alert: string }> {
  const handle = await page.waitForFunction(
    () => {
      const bar = document.querySelector('.invite-bar');
      if (bar) return { bar: bar.textContent ?? '' };
      const alert = document.querySelector('.entry [role="alert"]');
      return alert ? { alert: alert.textContent ?? '' } : false;
    },
    { timeout: 30_000, polling: 50 },
  );
  return (await handle.jsonValue()) as { bar: string } | { alert: string };
}
