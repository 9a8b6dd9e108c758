// Run: npx vitest run --config bench/vitest.config.ts encryption
//
// What end-to-end encryption costs, each figure side by side with the same voice session unencrypted:
// - mouth to ear on loopback through the lab's LiveKit server (the click train of latency-page.ts,
//   seat 0 to seat 2 on the squad channel), both pairs in one browser at once;
// - CPU share and footprint (Pss) of one browser holding seat 0 live in its three rooms, sending on
//   the squad channel and receiving there and on All Players, beside a second browser doing the same
//   in an unencrypted session; the peers of both sit in a third browser;
// - clicks arriving under 5 % random loss of every UDP packet on the loopback link (an nftables rule
//   in this network namespace), encrypted (the library turns RED off) against unencrypted (RED on).
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import type { Browser, Page } from 'puppeteer-core';
import { it } from 'vitest';
import { launchChromium } from '../e2e/support/chromium';
import { startLab, type Lab } from '../e2e/support/lab';
import { servePage, type ServedPage } from '../e2e/support/page';
import { withClickRig } from './click-rig';
import { latencies, percentile } from './clicks';
import {
  DEFAULT_SETTINGS,
  driverPage,
  driverScript,
  newSessionId,
  seatAccess,
  sleep,
  start,
  configure,
} from '../e2e/support/voice';
import { cpuShare, footprint } from './processes';

const newKey = () => [...randomBytes(32)];

/** Two click-train pairs, encrypted and plain, side by side for `seconds`; their stamps. */
async function clickPairs(lab: Lab, served: ServedPage, browser: Browser, seconds: number) {
  const open = async () => {
    const page = await browser.newPage();
    page.on('console', (m) => m.text().startsWith('session failed') && console.error(m.text()));
    await page.goto(served.url);
    return page;
  };
  const pages = await Promise.all([0, 1, 2, 3].map(open));
  for (const [n, key] of [
    [0, newKey()],
    [2, null],
  ] as const) {
    const session = newSessionId();
    const wire = async (id: number) => ({ ...(await seatAccess(lab, session, id)), key });
    const [tx, rx] = [await wire(0), await wire(2)];
    await pages[n].evaluate((a, s) => window.bench.sessionSender(a, s), tx, DEFAULT_SETTINGS);
    await pages[n + 1].evaluate(
      (a, s) => window.bench.sessionReceiver(a, s, 'Ivo'),
      rx,
      DEFAULT_SETTINGS,
    );
  }
  await sleep(3000);
  await Promise.all(pages.map((p) => p.evaluate(() => window.bench.reset())));
  await sleep(seconds * 1000);
  const stamps = await Promise.all(pages.map((p: Page) => p.evaluate(() => window.bench.stamps())));
  await Promise.all(pages.map((p) => p.close()));
  const [et, er, pt, pr] = stamps;
  return {
    encrypted: { sent: et.sent.length, heard: er.heard.length, ms: latencies(et.sent, er.heard) },
    plain: { sent: pt.sent.length, heard: pr.heard.length, ms: latencies(pt.sent, pr.heard) },
  };
}

type Pair = Awaited<ReturnType<typeof clickPairs>>['plain'];
const row = (name: string, { sent, heard, ms }: Pair) =>
  `${name.padEnd(12)} ${ms.length}/${sent} clicks heard (${heard - ms.length} stray onsets)   p50 ${percentile(ms, 50).toFixed(1)} ms   p95 ${percentile(ms, 95).toFixed(1)} ms`;

it('mouth to ear: encrypted session against the same session unencrypted', async () => {
  const seconds = 60;
  const { encrypted, plain } = await withClickRig((lab, served, browser) =>
    clickPairs(lab, served, browser, seconds),
  );
  const ratio = (p: number) => percentile(encrypted.ms, p) / percentile(plain.ms, p);
  console.log(
    [
      `mouth to ear on loopback, ${seconds} s of clicks every 0.5 s, side by side`,
      row('encrypted', encrypted),
      row('plain', plain),
      `ratio encrypted / plain   p50 ${ratio(50).toFixed(3)}   p95 ${ratio(95).toFixed(3)}`,
      'goal: ratio at most 1.05',
    ].join('\n'),
  );
});

it('CPU and footprint of a live three-room session: encrypted against unencrypted', async () => {
  const lab = await startLab();
  const script = await driverScript();
  const served = await servePage(script);
  const [encrypted, plain, peers] = await Promise.all(
    [0, 1, 2].map(() => launchChromium({ fakeMedia: true })),
  );
  try {
    for (const [browser, key] of [
      [encrypted, new Uint8Array(randomBytes(32))],
      [plain, null],
    ] as const) {
      const session = newSessionId();
      const join = async (on: Browser, id: number) => {
        const page = await driverPage(on, served.url, script);
        const result = await start(page, id, { ...(await seatAccess(lab, session, id)), key });
        if (result !== 'Live') throw new Error(`seat ${id}: ${result}`);
        return page;
      };
      await configure(await join(browser, 0));
      // Seat 2 talks on the squad channel by voice, seat 1 holds the All Players key.
      await configure(await join(peers, 2));
      await configure(await join(peers, 1), { keys: { native1: 'Mouse5' } });
    }
    await sleep(3000);
    const pid = (b: Browser) => b.process()!.pid!;
    const [cpuEncrypted, cpuPlain] = await Promise.all(
      [encrypted, plain].map((b) => cpuShare(pid(b), 20_000)),
    );
    const [memEncrypted, memPlain] = [encrypted, plain].map((b) => footprint(pid(b)));
    console.log(
      [
        'seat 0 live in three rooms, sending on the squad channel, receiving squad and All Players',
        `CPU share over 20 s   encrypted ${cpuEncrypted.toFixed(1)} %   plain ${cpuPlain.toFixed(1)} %   ratio ${(cpuEncrypted / cpuPlain).toFixed(2)}`,
        `footprint Pss         encrypted ${memEncrypted.mb.toFixed(1)} MB   plain ${memPlain.mb.toFixed(1)} MB   ratio ${(memEncrypted.mb / memPlain.mb).toFixed(3)}`,
        `  of which anonymous  encrypted ${memEncrypted.anonMb.toFixed(1)} MB   plain ${memPlain.anonMb.toFixed(1)} MB   ratio ${(memEncrypted.anonMb / memPlain.anonMb).toFixed(3)}`,
      ].join('\n'),
    );
  } finally {
    await Promise.all([encrypted, plain, peers].map((b) => b.close()));
    await served.close();
    await lab.stop();
  }
});

it('clicks under 5 % random packet loss: encrypted (no RED) against unencrypted (RED)', async () => {
  const seconds = 60;
  // Only in this benchmark's own network namespace: every UDP packet on loopback, either way.
  execFileSync('nft', ['-f', '-'], {
    input: [
      'table inet halvane_loss {',
      '  chain out {',
      '    type filter hook output priority 0;',
      '    oifname "lo" meta l4proto udp numgen random mod 100 < 5 drop',
      '  }',
      '}',
    ].join('\n'),
  });
  try {
    const { encrypted, plain } = await withClickRig((lab, served, browser) =>
      clickPairs(lab, served, browser, seconds),
    );
    console.log(
      [
        `clicks every 0.5 s for ${seconds} s under 5 % random UDP loss on loopback, side by side`,
        row('encrypted', encrypted),
        row('plain', plain),
      ].join('\n'),
    );
  } finally {
    execFileSync('nft', ['delete', 'table', 'inet', 'halvane_loss']);
  }
});
