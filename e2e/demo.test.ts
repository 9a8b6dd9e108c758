// The built document in an ordinary browser page away from the lab: demo mode, with Nova on the radio.
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { launchChromium } from './support/chromium';
import { UI_DOCUMENT } from './support/paths';

let server: Server;
let origin: string;
let browser: Browser;
let page: Page;

async function serveDocument(): Promise<void> {
  if (!existsSync(UI_DOCUMENT)) {
    throw new Error(
      `${UI_DOCUMENT} is missing: build it with npx vite build --config ui/vite.config.ts`,
    );
  }
  const html = readFileSync(UI_DOCUMENT);
  server = createServer((req, res) => {
    if (req.url === '/' || req.url === '/index.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}

beforeAll(async () => {
  await serveDocument();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
});

beforeEach(async () => {
  page = await browser.newPage();
  await page.setViewport({ width: 1080, height: 780 });
  await page.goto(`${origin}/`);
  await page.waitForSelector('.shell footer');
  return () => page.close();
});

const text = (selector: string) => page.$eval(selector, (e) => e.textContent);
const texts = (selector: string) => page.$$eval(selector, (all) => all.map((e) => e.textContent));
const className = (selector: string) => page.$eval(selector, (e) => e.className);
/** Waits until the element's text reads as expected, then reads it. */
async function textBecomes(selector: string, expected: string): Promise<string | null> {
  await page
    .waitForFunction(
      (s, t) => document.querySelector(s)?.textContent === t,
      { timeout: 5000 },
      selector,
      expected,
    )
    .catch(() => {});
  return text(selector);
}
const markerOn = (name: string) =>
  page.$$eval(
    '.member',
    (rows, who) =>
      rows
        .filter((row) => row.querySelector('b')?.textContent?.startsWith(who))
        .map((row) => row.querySelector(':scope > svg.lucide-audio-lines.orange') !== null),
    name,
  );

describe('demo mode in the browser', () => {
  it('opens on Shared Radio with Nova speaking', async () => {
    expect(await page.title()).toBe('Halvane · Derevu Vudev');
    expect(await text('header .demo')).toBe('Demo');
    expect(await page.$('.join')).toBeNull();
    expect(await className('.shell')).toBe('shell Console');
    expect(await text('.signal p')).toBe('Nova');
    expect(await text('.signal small')).toBe('Shared Radio');
    expect(await text('h1')).toBe('Shared Radio');
    expect(await text('.status [aria-live="polite"]')).toBe('Nova speaking');
    expect(await className('.panel .wave')).toBe('wave on');
    expect(await markerOn('Nova')).toEqual([true]);
    expect(await markerOn('Ivo')).toEqual([false]);
    expect(await text('.route')).toBe('Voice · Squad A');
  });

  it('draws the active waveform at its shape heights', async () => {
    // Computed heights leave out the pulsing scale, which differs from bar to bar.
    const heights = await page.$$eval('.panel .wave > span', (bars) =>
      bars.map((bar) => parseFloat(getComputedStyle(bar).height)),
    );
    const box = await page.$eval('.panel .wave', (e) => e.getBoundingClientRect().height);
    expect(heights).toHaveLength(154);
    expect(heights.indexOf(Math.max(...heights))).toBe(87);
    expect(heights[87]! / box).toBeCloseTo(0.8441, 2);
  });

  it('holding R transmits on Shared Radio; R and B together pause', async () => {
    await page.keyboard.down('KeyR');
    expect(await textBecomes('.route', 'TX · Shared Radio')).toBe('TX · Shared Radio');
    expect(await className('.route')).toBe('route tx');
    expect(await text('.signal p')).toBe('You');
    expect(await text('.status [aria-live="polite"]')).toBe('Transmitting · You');
    expect(
      await page.$eval('button[aria-label="Hold to talk to Shared Radio"]', (e) => e.className),
    ).toBe('talk live');

    await page.keyboard.down('KeyB');
    expect(await textBecomes('.route', 'TX paused')).toBe('TX paused');
    await page.keyboard.up('KeyR');
    expect(await textBecomes('.route', 'TX · All Players')).toBe('TX · All Players');
    await page.keyboard.up('KeyB');
    expect(await textBecomes('.route', 'Voice · Squad A')).toBe('Voice · Squad A');
  });

  it('a talk button held with the mouse transmits until released', async () => {
    const button = await page.$('button[aria-label="Hold to talk to All Players"]');
    const box = (await button!.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    expect(await textBecomes('.route', 'TX · All Players')).toBe('TX · All Players');
    expect(await button!.evaluate((e) => e.className)).toBe('talk live');
    await page.mouse.up();
    expect(await textBecomes('.route', 'Voice · Squad A')).toBe('Voice · Squad A');
  });

  it('the Mixer view shows strips with meters, pan and priority', async () => {
    await page.click('header nav button:nth-child(2)');
    await page.waitForSelector('.shell.Mixer');
    expect(await texts('header nav button')).toEqual(['Console', 'Mixer', 'Compact']);
    expect(await texts('.strip > .heading b')).toEqual(['Squad A', 'Shared Radio', 'All Players']);
    expect(await page.$$eval('.strip', (all) => all.map((e) => e.className))).toEqual([
      'strip',
      'strip current',
      'strip',
    ]);
    expect(await texts('.stripstatus > span')).toEqual(['Quiet', 'Nova speaking', 'Quiet']);
    expect(await texts('.priority')).toEqual(['Set priority', 'Priority on', 'Set priority']);
    const peaks = () =>
      page.$$eval('.strip:nth-child(2) .meter > span', (bars) =>
        bars.map((bar) => (bar as HTMLElement).style.getPropertyValue('--peak')),
      );
    expect(await peaks()).toEqual(['62.64%', '62.64%']);

    await page.click('.strip:nth-child(2) .pan button:first-child');
    await page.waitForSelector('.strip:nth-child(2) .pan button:first-child[aria-pressed="true"]');
    expect(await peaks()).toEqual(['62.64%', '0%']);

    await page.click('.strip:nth-child(2) .priority');
    expect(await textBecomes('.strip:nth-child(2) .priority', 'Set priority')).toBe('Set priority');
    expect(await page.$('.panel')).toBeNull();
  });

  it('the Compact view has only Expand, and small waveforms instead of meters', async () => {
    await page.click('header nav button:nth-child(3)');
    await page.waitForSelector('.shell.Compact');
    expect(await texts('header nav button')).toEqual(['Expand']);
    expect(await page.$$eval('.strip .wave', (all) => all.map((e) => e.className))).toEqual([
      'wave',
      'wave on',
      'wave',
    ]);
    expect(await page.$('.strip .meter, .strip .pan, .strip .priority')).toBeNull();
    const width = await page.$eval('.shell', (e) => e.getBoundingClientRect().width);
    expect(width).toBeLessThanOrEqual(455);

    await page.click('header nav button');
    await page.waitForSelector('.shell.Console');
    expect(await text('h1')).toBe('Shared Radio');
  });
});
