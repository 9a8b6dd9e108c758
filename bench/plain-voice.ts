// The floor of the voice benchmarks: plain livekit-client, in a blank window of the desktop host's
// engine, joining the rooms of seat 0 under an identity of its own (the page is bench/join-page.ts).
import { AccessToken } from 'livekit-server-sdk';
import puppeteer from 'puppeteer-core';
import { freePort } from '../e2e/support/desktop';
import type { Lab } from '../e2e/support/lab';
import { BLANK_PAGE_EXECUTABLE, startTestHost } from '../e2e/support/test-host';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** A blank window of the same engine, with its page for a driver of its own. */
export async function startBlankPage(env: Record<string, string>) {
  const port = await freePort();
  const run = startTestHost(
    { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    BLANK_PAGE_EXECUTABLE,
  );
  try {
    const deadline = Date.now() + 60_000;
    while (!run.lines().some((line) => line.startsWith('painted at '))) {
      if (Date.now() > deadline) throw new Error(`the blank page never painted:\n${run.stderr()}`);
      await sleep(5);
    }
    const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}` });
    const [page] = await browser.pages();
    return { run, browser, page: page! };
  } catch (error) {
    await run.stop();
    throw error;
  }
}

/** The names of the rooms a token admits to, from its claims. */
function roomOf(token: string): string {
  const claims = JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString('utf8'));
  return claims.video.room as string;
}

/** Tokens for the rooms of seat 0, for a participant of the plain pages. */
export async function plainTokens(lab: Lab): Promise<string[]> {
  const rooms = (await lab.seatTokens(0)).filter(Boolean).map(roomOf);
  return Promise.all(
    rooms.map((room) => {
      const token = new AccessToken(lab.key, lab.secret, { identity: 'plain', ttl: 600 });
      token.addGrant({ room, roomJoin: true, canPublish: true, canSubscribe: true });
      return token.toJwt();
    }),
  );
}
