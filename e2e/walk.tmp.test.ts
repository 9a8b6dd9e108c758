import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { AccessToken } from 'livekit-server-sdk';
import { it } from 'vitest';
import { parseInvitation } from '../ui/src/session/invitation';
import { launchChromium } from './support/chromium';
import { readClipboard } from './support/clipboard';
import { startDesktop } from './support/desktop';
import { LAB_SERVER_URL, startLab } from './support/lab';
import { clickButton, hostSession, lobbyOutcome, typeInto, waitForLobby } from './support/lobby';
import { bundle, servePage } from './support/page';
import { ROOT } from './support/paths';
import { voiceInTurns } from './support/voice';
import { findWindow, startWindowManager, windowImage } from './support/xwindow';
import { crc32, deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';
function png(w: number, h: number, rgb: Uint8Array): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(td) >>> 0);
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 2;
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) Buffer.from(rgb.buffer, rgb.byteOffset + y * w * 3, w * 3).copy(raw, y * (w * 3 + 1) + 1);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const list = (dir: string): string[] =>
  readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? list(p) : [`${p} ${statSync(p).size}`];
  });

it('walk', async () => {
  const voice = voiceInTurns();
  const manager = await startWindowManager();
  const lab = await startLab();
  const browser = await launchChromium({ fakeMedia: true });
  const served = await servePage(await bundle(`${ROOT}/e2e/support/room-client.ts`));
  const env = { QTWEBENGINE_CHROMIUM_FLAGS: `${lab.trustedBy.QTWEBENGINE_CHROMIUM_FLAGS} --use-fake-device-for-media-stream ${voice.flag}` };
  const ivoDir = mkdtempSync('/tmp/secpage-ivo-');
  const ivo = await startDesktop({ env, dataDir: ivoDir });
  const wren = await startDesktop({ env });
  try {
    await Promise.all([ivo, wren].map((w) => waitForLobby(w.page)));
    await hostSession(ivo.page, { server: lab.tlsServer, key: lab.key, secret: lab.secret });
    await lobbyOutcome(ivo.page);
    await clickButton(ivo.page, 'Invite teammates');
    await clickButton(ivo.page, 'Squad A · Player 2');
    await ivo.page.waitForSelector('.passes .lucide-check');
    const code = (await readClipboard())!;
    await clickButton(ivo.page, 'Invite teammates');
    await clickButton(wren.page, 'Join session');
    await typeInto(wren.page, 'invite', code);
    await clickButton(wren.page, 'Review invitation');
    await lobbyOutcome(wren.page);
    for (const [w, n] of [[ivo, 'Ivo'], [wren, 'Wren']] as const) {
      await (await w.page.waitForSelector('input[aria-label="Display name"]'))!.click();
      await w.page.keyboard.sendCharacter(n);
      await clickButton(w.page, 'Join with mic');
      await w.page.waitForFunction(() => document.querySelector('.join > span')?.textContent === 'Desktop · Live', { timeout: 30000 });
    }
    const room = JSON.parse(Buffer.from(parseInvitation(code).tokens[2]!.split('.')[1]!, 'base64url').toString()).video.room;
    const squad = JSON.parse(Buffer.from(parseInvitation(code).tokens[0]!.split('.')[1]!, 'base64url').toString()).video.room;
    const client = await browser.newPage();
    await client.goto(served.url);
    for (const r of [squad, room, room]) {
      const t = new AccessToken(lab.key, lab.secret, { identity: `observer-${Math.random()}`, ttl: 600 });
      t.addGrant({ room: r, roomJoin: true, canPublish: false, canSubscribe: true });
      await client.evaluate((u, tok) => window.roomClient.join(u, tok), LAB_SERVER_URL, await t.toJwt());
    }
    await wren.page.waitForSelector('.invite-bar [role="alert"]');
    await new Promise((r) => setTimeout(r, 3000));
    for (const [w, n] of [[ivo, 'ivo'], [wren, 'wren']] as const) {
      await findWindow(w.pid, 'Halvane');
      const id = /Window id: (0x[0-9a-f]+)/.exec(execFileSync('xwininfo', ['-root'], { encoding: 'utf8' }))![1]!;
      execFileSync('xdotool', ['search', '--pid', String(w.pid), '--name', 'Halvane', 'windowactivate', '--sync']);
      await new Promise((r) => setTimeout(r, 800));
      execFileSync('bash', ['-c', `xwd -silent -id ${id} > /tmp/secpage-walk-${n}.xwd`]);
    }
    console.log(await wren.page.$eval('.invite-bar', (e) => e.textContent));
    await client.evaluate(() => window.roomClient.leaveAll());
    for (const w of [ivo, wren]) await clickButton(w.page, 'Leave');
    await new Promise((r) => setTimeout(r, 1500));
    console.log(await ivo.page.evaluate(() => JSON.stringify(Object.entries(localStorage))));
    await Promise.all([ivo.stop(), wren.stop()]);
    console.log(list(ivoDir).join('\n'));
  } finally {
    await Promise.all([ivo.stop(), wren.stop(), browser.close(), served.close()]);
    await lab.stop();
    await manager?.stop();
    voice.remove();
  }
}, 300_000);
