// A built document in headless Chromium, and the measurements the design checks read from it:
// boxes, computed styles and the colours of real pixels.
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Browser, Page } from 'puppeteer-core';
import { launchChromium } from './chromium';
import { UI_DOCUMENT } from './paths';

export const LAB_ORIGIN = 'http://127.0.0.1:17883';
export const ORANGE = [255, 99, 44];
export const UNFILLED = [87, 88, 90];

export interface Opening {
  width: number;
  height?: number;
  view?: 'Mixer' | 'Compact';
  reducedMotion?: boolean;
  /** The lab browser: the page is given the lab's origin; nothing reaches a running lab. */
  lab?: boolean;
  /** Desktop mode before an invitation: a host bridge that works by invitation. */
  desktop?: boolean;
}

export interface Bench {
  readonly html: Buffer;
  open(opening: Opening): Promise<Page>;
  close(): Promise<void>;
}

/** Serves the built document on a free loopback port and starts a browser to look at it. */
export async function startBench(): Promise<Bench> {
  if (!existsSync(UI_DOCUMENT)) {
    throw new Error(`${UI_DOCUMENT} is missing: build it with scripts/build`);
  }
  const html = readFileSync(UI_DOCUMENT);
  const server: Server = createServer((req, res) => {
    if (req.url === '/')
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html);
    else res.writeHead(404).end();
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  let browser: Browser;
  try {
    browser = await launchChromium();
  } catch (failure) {
    server.close();
    throw failure;
  }
  return {
    html,
    open: (opening) => open(browser, html, origin, opening),
    close: async () => {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

async function open(
  browser: Browser,
  html: Buffer,
  origin: string,
  { width, height = 780, view, reducedMotion, lab, desktop }: Opening,
) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  if (reducedMotion) {
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  }
  if (desktop) {
    await page.evaluateOnNewDocument(() => {
      (window as unknown as Record<string, unknown>).__HALVANE_HOST__ = {
        invoke: async (name: string) => {
          if (name === 'local_lab' || name === 'diagnostic') return false;
          throw new Error(`no ${name} here`);
        },
        listen: async () => () => {},
      };
    });
  }
  if (lab) {
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (request.url() === `${LAB_ORIGIN}/`) {
        void request.respond({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
      } else if (request.url().startsWith(LAB_ORIGIN)) void request.abort();
      else void request.continue();
    });
  }
  await page.goto(lab ? `${LAB_ORIGIN}/` : `${origin}/`);
  await page.waitForSelector(desktop ? '.lobby' : '.shell footer');
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  if (view) await click(page, '.switcher button', view);
  return page;
}

export async function click(page: Page, selector: string, text: string) {
  await page.$$eval(
    selector,
    (all, t) => {
      const target = all.find((e) => e.textContent?.includes(t));
      if (!target) throw new Error(`nothing under ${all.length} matches reads ${t}`);
      (target as HTMLElement).click();
    },
    text,
  );
}

export type Box = {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
  height: number;
};
export const box = (page: Page, selector: string): Promise<Box> =>
  page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
export const boxes = (page: Page, selector: string): Promise<Box[]> =>
  page.$$eval(selector, (all) => all.map((e) => e.getBoundingClientRect().toJSON()));
export const style = (page: Page, selector: string, property: string) =>
  page.$eval(selector, (e, p) => getComputedStyle(e).getPropertyValue(p), property);
export const px = async (page: Page, selector: string, property: string) =>
  parseFloat(await style(page, selector, property));
export const shown = (page: Page, selector: string) =>
  page.$$eval(selector, (all) => all.map((e) => e.checkVisibility()));

/** Heights of the waveform's bars in percent of the box, read from their layout heights. */
export const barHeights = (page: Page, wave = '.panel .wave') =>
  page.$eval(wave, (w) => {
    const boxHeight = w.getBoundingClientRect().height;
    return [...w.children].map(
      (bar) => (parseFloat(getComputedStyle(bar).height) / boxHeight) * 100,
    );
  });

/** RGB samples of the element's own pixels at fractions of its width (or height, bottom up). */
export async function pixels(page: Page, selector: string, at: number[], vertical = false) {
  const rect = await box(page, selector);
  const png = await page.screenshot({
    encoding: 'base64',
    clip: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
  });
  const decoder = await page.browser().newPage();
  try {
    return await decoder.evaluate(
      async (data, fractions, upright) => {
        const image = new Image();
        image.src = `data:image/png;base64,${data}`;
        await image.decode();
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext('2d')!;
        context.drawImage(image, 0, 0);
        return fractions.map((f) => {
          const x = upright ? Math.floor(image.width / 2) : Math.floor(f * image.width);
          const y = upright ? Math.floor((1 - f) * image.height) : Math.floor(image.height / 2);
          return [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
        });
      },
      png,
      at,
      vertical,
    );
  } finally {
    await decoder.close();
  }
}

export async function setLevel(page: Page, selector: string, value: number) {
  await page.$eval(
    selector,
    (e, v) => {
      const input = e as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(
        input,
        String(v),
      );
      input.dispatchEvent(new Event('input', { bubbles: true }));
    },
    value,
  );
  await page.waitForFunction(
    (s, v) =>
      (document.querySelector(s) as HTMLElement).style.getPropertyValue('--value') === `${v}%`,
    {},
    selector,
    value,
  );
}

export const near = (actual: number[], expected: number[]) =>
  actual.every((channel, i) => Math.abs(channel - expected[i]!) <= 3);
