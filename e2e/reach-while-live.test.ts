// A live session in two real windows on the lab over TLS, while the host's page reaches for
// servers of the test's own: a fetch, an image and a WebSocket to each are refused and arrive
// nowhere, and the session goes on playing.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readClipboard } from './support/clipboard';
import { startDesktop, type Desktop } from './support/desktop';
import { hearsAfresh, joinAs, joinStatus, recordStatus } from './support/evening';
import { startLab, type Lab } from './support/lab';
import { clickButton, hostSession, lobbyOutcome, typeInto, waitForLobby } from './support/lobby';
import { makeCertificate, startLoopback, type Loopback } from './support/loopback';
import { tryLoad, type LoadKind } from './support/reach';
import { voiceInTurns } from './support/voice';
import { findWindow, xdotool } from './support/xwindow';

let lab: Lab;
let ivo: Desktop;
let wren: Desktop;
let plain: Loopback;
let secure: Loopback;
let voice: ReturnType<typeof voiceInTurns> | undefined;

beforeAll(async () => {
  voice = voiceInTurns();
  lab = await startLab();
  // The windows trust the test's own certificate as well as the lab's: a refusal over TLS is
  // the window's, not a failed handshake.
  const certificate = makeCertificate();
  [plain, secure] = await Promise.all([startLoopback(), startLoopback(certificate)]);
  const env = {
    QTWEBENGINE_CHROMIUM_FLAGS: `${lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS},${certificate.spki} --use-fake-device-for-media-stream ${voice.flag}`,
  };
  ivo = await startDesktop({ env });
  wren = await startDesktop({ env });
  await Promise.all([waitForLobby(ivo.page), waitForLobby(wren.page)]);
});

afterAll(async () => {
  await Promise.all([ivo?.stop(), wren?.stop()]);
  await Promise.all([plain?.close(), secure?.close()]);
  await lab?.stop();
  voice?.remove();
});

describe('a live session reaches its server alone', () => {
  it('Ivo hosts on the lab over TLS and Wren joins by his code; both go Live', async () => {
    await hostSession(ivo.page, { server: lab.tlsServer, key: lab.key, secret: lab.secret });
    expect(await lobbyOutcome(ivo.page)).toEqual({
      bar: expect.stringContaining('Squad A · Radio'),
    });
    // The host copies only while its window has the focus.
    const window = await findWindow(ivo.pid, 'Halvane');
    await xdotool('windowfocus', '--sync', window);
    await ivo.page.waitForFunction(() => document.hasFocus());
    await clickButton(ivo.page, 'Invite teammates');
    await clickButton(ivo.page, 'Squad A · Player 2');
    await ivo.page.waitForSelector('.passes .lucide-check');
    const code = (await readClipboard())!;
    await clickButton(wren.page, 'Join session');
    await typeInto(wren.page, 'invite', code);
    await clickButton(wren.page, 'Review invitation');
    expect(await lobbyOutcome(wren.page)).toEqual({
      bar: expect.stringContaining('Squad A · Player 2'),
    });
    for (const [w, name] of [
      [ivo, 'Ivo'],
      [wren, 'Wren'],
    ] as const) {
      await joinAs(w.page, name);
      expect(await joinStatus(w.page)).toBe('Desktop · Live');
    }
    await clickButton(wren.page, 'Mute mic');
    await recordStatus(wren.page);
    await hearsAfresh(wren.page, 'Ivo speaking');
  });

  it("refuses a fetch, an image and a WebSocket to the test's servers, and plays on", async () => {
    await recordStatus(wren.page);
    const kinds: LoadKind[] = ['fetch', 'image', 'socket'];
    const outcomes: string[] = [];
    for (const server of [plain, secure]) {
      for (const kind of kinds)
        outcomes.push(`${kind} ${await tryLoad(ivo.page, kind, server.url)}`);
    }
    expect(outcomes).toEqual([...kinds, ...kinds].map((kind) => `${kind} refused`));
    expect([...plain.requests, ...secure.requests]).toEqual([]);
    // The invitation's server itself stays in reach.
    expect(await tryLoad(ivo.page, 'fetch', `https://${new URL(lab.tlsServer).host}/`)).toBe(
      'loaded',
    );
    await hearsAfresh(wren.page, 'Ivo speaking');
    expect(
      await Promise.all(
        [ivo, wren].map((w) => w.page.$eval('.join > span', (status) => status.textContent)),
      ),
    ).toEqual(['Desktop · Live', 'Desktop · Live']);
  });
});
