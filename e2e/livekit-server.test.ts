// The lab's real LiveKit server honours the passes as the voice session relies on: joins by
// grant, publishing only where granted, and no entry after expiry.
import { decodeJwt, SignJWT } from 'jose';
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchChromium } from './support/chromium';
import { LAB_SERVER_URL, startLab, type Lab } from './support/lab';
import { bundle, servePage, type ServedPage } from './support/page';
import { ROOT } from './support/paths';
import type { Joined } from './support/room-client';
import { isListening, socketsOf } from './support/sockets';

let lab: Lab;
let served: ServedPage;
let browser: Browser;
const pages: Page[] = [];

beforeAll(async () => {
  lab = await startLab();
  served = await servePage(await bundle(`${ROOT}/e2e/support/room-client.ts`));
  browser = await launchChromium({ fakeMedia: true });
});

afterAll(async () => {
  for (const page of pages) await page.evaluate(() => window.roomClient.leaveAll()).catch(() => {});
  await browser?.close();
  await served?.close();
  await lab?.stop();
});

async function client(): Promise<Page> {
  const page = await browser.newPage();
  pages.push(page);
  await page.goto(served.url);
  await page.waitForFunction(() => window.roomClient !== undefined);
  return page;
}

const join = (page: Page, token: string): Promise<Joined> =>
  page.evaluate((url, t) => window.roomClient.join(url, t), LAB_SERVER_URL, token);

const roomOf = (token: string) => (decodeJwt(token).video as { room: string }).room;

describe('the lab LiveKit server', () => {
  test('a leader joins its three rooms and is heard publishing in each', async () => {
    const [ivo, nova, wren] = await Promise.all([0, 1, 2].map((seat) => lab.seatTokens(seat)));
    const leader = await client();
    const rooms: Joined[] = [];
    for (const token of ivo!) {
      const joined = await join(leader, token);
      expect(joined).toMatchObject({ identity: 'Ivo', room: roomOf(token), canPublish: true });
      expect(
        await leader.evaluate((i) => window.roomClient.publishMicrophone(i), joined.index),
      ).toBe(null);
      rooms.push(joined);
    }
    expect(rooms.map((r) => r.room.slice(r.room.indexOf('-') + 1))).toEqual(['a', 'radio', 'all']);

    // Someone in each room receives the leader's audio: Wren in Squad A, Nova on radio and all.
    const listener = await client();
    for (const token of [wren![0]!, nova![1]!, nova![2]!]) {
      const joined = await join(listener, token);
      const bytes = await listener.evaluate(
        (i) => window.roomClient.receiveAudio(i, 'Ivo'),
        joined.index,
      );
      expect(bytes).toBeGreaterThan(0);
    }
  });

  // Runs while the leader's rooms are still connected, so the media sockets are open too.
  test('every socket of the lab servers is on 127.0.0.1', () => {
    const livekit = socketsOf(lab.servers.livekit);
    const tokens = socketsOf(lab.servers.tokens);
    const tls = socketsOf(lab.servers.tls);
    for (const socket of [...livekit, ...tokens, ...tls]) {
      expect(socket.local, JSON.stringify(socket)).toMatch(/^127\.0\.0\.1:/);
      expect(socket.remote, JSON.stringify(socket)).toMatch(/^(127\.0\.0\.1:\d+|0\.0\.0\.0:0)$/);
    }
    const listening = (sockets: typeof livekit) =>
      sockets.filter(isListening).map((s) => `${s.protocol} ${s.local}`);
    expect(listening(tokens)).toEqual(['tcp 127.0.0.1:17883']);
    expect(listening(tls)).toEqual(['tcp 127.0.0.1:17881']);
    expect(listening(livekit)).toContain('tcp 127.0.0.1:17880');
    const media = livekit
      .filter((s) => s.protocol === 'udp')
      .map((s) => Number(s.local.split(':')[1]));
    expect(media.length).toBeGreaterThan(0);
    for (const port of media) expect(port >= 17890 && port <= 17989, `UDP port ${port}`).toBe(true);
  });

  test('a player joins All Players but the server refuses its publishing there', async () => {
    const [squad, radio, all] = await lab.seatTokens(2);
    expect(radio).toBe('');
    const player = await client();
    const inAll = await join(player, all!);
    expect(inAll).toMatchObject({ identity: 'Wren', room: roomOf(all!), canPublish: false });
    expect(
      await player.evaluate((i) => window.roomClient.publishMicrophone(i), inAll.index),
    ).toMatch(/insufficient permissions/);
    // Past the client's own check, the server itself says no.
    expect(await player.evaluate((i) => window.roomClient.requestPublish(i), inAll.index)).toBe(
      'NOT_ALLOWED',
    );

    const inSquad = await join(player, squad!);
    expect(inSquad.canPublish).toBe(true);
    expect(await player.evaluate((i) => window.roomClient.requestPublish(i), inSquad.index)).toBe(
      'PUBLISHED',
    );
  });

  test('a pass used after its expiry is refused', async () => {
    // Signed two hours and two minutes ago: past exp, and past the server's minute of leeway.
    const signedAt = Math.floor(Date.now() / 1000) - 7200 - 120;
    const claims = (room: string) => ({
      sub: 'seat0',
      video: {
        canPublish: true,
        canPublishData: false,
        canSubscribe: true,
        canUpdateOwnMetadata: true,
        room,
        roomJoin: true,
      },
    });
    const sign = (from: number) =>
      new SignJWT(claims('expiry-check'))
        .setProtectedHeader({ typ: 'JWT', alg: 'HS256' })
        .setIssuer(lab.key)
        .setNotBefore(from - 10)
        .setExpirationTime(from + 7200)
        .sign(new TextEncoder().encode(lab.secret));
    const page = await client();
    await expect(join(page, await sign(signedAt))).rejects.toThrow(/token is expired/);
    // The same pass signed now gets in: only its age kept it out.
    await expect(join(page, await sign(Math.floor(Date.now() / 1000)))).resolves.toMatchObject({
      identity: 'seat0',
      room: 'expiry-check',
    });
  });
});
