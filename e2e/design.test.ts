// The look of the built document in Chromium: type sizes, the waveform, sliders, the three views and
// the layouts at the narrow window widths, measured from computed styles, boxes and pixels.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { brotliCompressSync } from 'node:zlib';
import type { Browser, Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './support/chromium';
import { ROOT, UI_DOCUMENT } from './support/paths';

const LAB_ORIGIN = 'http://127.0.0.1:17883';
const ORANGE = [255, 99, 44];
const UNFILLED = [87, 88, 90];

let html: Buffer;
let server: Server;
let origin: string;
let browser: Browser;

beforeAll(async () => {
  if (!existsSync(UI_DOCUMENT)) {
    throw new Error(`${UI_DOCUMENT} is missing: build it with scripts/build`);
  }
  html = readFileSync(UI_DOCUMENT);
  server = createServer((req, res) => {
    if (req.url === '/')
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html);
    else res.writeHead(404).end();
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
});

interface Opening {
  width: number;
  height?: number;
  view?: 'Mixer' | 'Compact';
  reducedMotion?: boolean;
  /** The lab browser: the page is given the lab's origin; nothing reaches a running lab. */
  lab?: boolean;
  /** Desktop mode before an invitation: a host bridge that works by invitation. */
  desktop?: boolean;
}

async function open({ width, height = 780, view, reducedMotion, lab, desktop }: Opening) {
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

async function click(page: Page, selector: string, text: string) {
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

type Box = {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
  height: number;
};
const box = (page: Page, selector: string): Promise<Box> =>
  page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
const boxes = (page: Page, selector: string): Promise<Box[]> =>
  page.$$eval(selector, (all) => all.map((e) => e.getBoundingClientRect().toJSON()));
const style = (page: Page, selector: string, property: string) =>
  page.$eval(selector, (e, p) => getComputedStyle(e).getPropertyValue(p), property);
const px = async (page: Page, selector: string, property: string) =>
  parseFloat(await style(page, selector, property));
const shown = (page: Page, selector: string) =>
  page.$$eval(selector, (all) => all.map((e) => e.checkVisibility()));

/** Heights of the waveform's bars in percent of the box, read from their layout heights. */
const barHeights = (page: Page, wave = '.panel .wave') =>
  page.$eval(wave, (w) => {
    const boxHeight = w.getBoundingClientRect().height;
    return [...w.children].map(
      (bar) => (parseFloat(getComputedStyle(bar).height) / boxHeight) * 100,
    );
  });

/** RGB samples of the element's own pixels at fractions of its width (or height, bottom up). */
async function pixels(page: Page, selector: string, at: number[], vertical = false) {
  const rect = await box(page, selector);
  const png = await page.screenshot({
    encoding: 'base64',
    clip: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
  });
  const decoder = await browser.newPage();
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

async function setLevel(page: Page, selector: string, value: number) {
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

const near = (actual: number[], expected: number[]) =>
  actual.every((channel, i) => Math.abs(channel - expected[i]!) <= 3);

describe('the document', () => {
  it('carries its typeface, portraits and icon inline, asks for the dark scheme and stays small', async () => {
    const text = html.toString('utf8');
    expect(text).not.toMatch(/(src|href)="https?:|url\(["']?https?:/);
    expect(brotliCompressSync(html).length).toBeLessThan(250_000);
    const page = await open({ width: 1080 });
    const facts = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]')?.getAttribute('content'),
      icon: document.querySelector('link[rel=icon]')?.getAttribute('href'),
      title: document.title,
      scheme: getComputedStyle(document.documentElement).colorScheme,
      bodyMargin: getComputedStyle(document.body).margin,
      bodyBackground: getComputedStyle(document.body).backgroundColor,
      faces: [...document.fonts]
        .filter((f) => f.family === 'Space')
        .map((f) => ({ weight: f.weight, status: f.status })),
      shellFamily: getComputedStyle(document.querySelector('.shell')!).fontFamily,
      mark: (document.querySelector('.brand img') as HTMLImageElement | null)?.outerHTML,
    }));
    expect(facts).toMatchObject({
      lang: 'en',
      charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1',
      icon: 'data:,',
      title: 'Halvane · Derevu Vudev',
      scheme: 'dark',
      bodyMargin: '0px',
      bodyBackground: 'rgb(16, 17, 19)',
      faces: [{ weight: '300 700', status: 'loaded' }],
      shellFamily: 'Space, Arial, sans-serif',
    });
    expect(facts.mark).toMatch(/^<img class="mark" src="data:image\/svg\+xml,[^"]+" alt="">$/);
    await page.close();
  });
});

describe('the application icons', () => {
  const icon = (name: string) => {
    const file = join(ROOT, 'icons', name);
    if (!existsSync(file)) throw new Error(`${file} is missing: scripts/build draws it`);
    return readFileSync(file);
  };

  it('come as a 512px PNG, an ICO from 16 to 256px and an ICNS up to 1024px', () => {
    const png = icon('icon.png');
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([512, 512]);

    const ico = icon('icon.ico');
    expect([ico.readUInt16LE(0), ico.readUInt16LE(2)]).toEqual([0, 1]);
    const icoSizes = Array.from({ length: ico.readUInt16LE(4) }, (_, i) => ico[6 + 16 * i] || 256);
    expect(icoSizes).toEqual(expect.arrayContaining([16, 32, 48, 256]));

    const icns = icon('icon.icns');
    expect(icns.subarray(0, 4).toString()).toBe('icns');
    expect(icns.readUInt32BE(4)).toBe(icns.length);
    const types: string[] = [];
    for (let at = 8; at < icns.length; at += icns.readUInt32BE(at + 4)) {
      types.push(icns.subarray(at, at + 4).toString());
    }
    expect(types).toEqual(expect.arrayContaining(['ic07', 'ic08', 'ic09', 'ic10']));
  });
});

describe('a 1080px window', () => {
  it('sets the shell text at about 15.7px and the waveform box at 13 % of the width', async () => {
    const page = await open({ width: 1080 });
    expect(await px(page, '.shell', 'font-size')).toBeCloseTo(15.66, 2);
    expect((await box(page, '.panel .wave')).height).toBeCloseTo(140.4, 1);
    await page.close();
  });

  it('stands active bars at their shape heights, bar 87 tallest, pulsing about the midline', async () => {
    const page = await open({ width: 1080 });
    const heights = await barHeights(page);
    expect(heights).toHaveLength(154);
    expect(heights.indexOf(Math.max(...heights))).toBe(87);
    // Layout rounds to 1/64 px, so the percentages hold to about 0.02.
    for (const [n, height] of [
      [0, 3],
      [54, 67.79],
      [87, 84.41],
      [153, 4.01],
    ] as const) {
      expect(heights[n]).toBeCloseTo(height, 1);
    }
    const motion = await page.$eval('.panel .wave', (w) => {
      const bar = (n: number) => w.children[n] as HTMLElement;
      const timing = (n: number) => {
        const t = bar(n).getAnimations()[0]!.effect!.getComputedTiming();
        return { ...t, endless: t.iterations === Infinity };
      };
      const centre = (e: Element) =>
        (e.getBoundingClientRect().top + e.getBoundingClientRect().bottom) / 2;
      return {
        name: (bar(87).getAnimations()[0] as CSSAnimation).animationName,
        first: timing(0),
        last: timing(153),
        offCentre: Math.max(...[...w.children].map((b) => Math.abs(centre(b) - centre(w)))),
        colour: getComputedStyle(bar(87)).backgroundColor,
        // A CSS animation eases each keyframe interval, not the whole effect.
        easing: getComputedStyle(bar(87)).animationTimingFunction,
      };
    });
    expect(motion.name).toBe('voice');
    expect(motion.first).toMatchObject({ duration: 940, direction: 'alternate', endless: true });
    expect(motion.easing).toBe('ease-in-out');
    expect(motion.last.delay).toBeCloseTo(-10863, 0);
    expect(motion.offCentre).toBeLessThan(0.5);
    expect(motion.colour).toBe('rgb(255, 99, 44)');
    await page.close();
  });

  it('lays every bar flat at 2px at rest, in the Console box and in the small Compact one', async () => {
    const page = await open({ width: 1080 });
    await click(page, '.channel', 'Squad A');
    await page.waitForSelector('.panel .wave:not(.on)');
    const flat = (wave: string) =>
      page.$eval(wave, (w) => [...w.children].map((b) => getComputedStyle(b).height));
    expect(new Set(await flat('.panel .wave'))).toEqual(new Set(['2px']));
    await click(page, '.switcher button', 'Compact');
    expect(new Set(await flat('.strip:not(.current) .wave'))).toEqual(new Set(['2px']));
    await page.close();
  });

  it('holds active bars still at their heights when reduced motion is asked for', async () => {
    const page = await open({ width: 1080, reducedMotion: true });
    const still = await page.$$eval('.panel .wave.on > span', (bars) =>
      bars.every((b) => b.getAnimations().length === 0 && getComputedStyle(b).transform === 'none'),
    );
    expect(still).toBe(true);
    const heights = await barHeights(page);
    expect(heights[87]).toBeCloseTo(84.41, 1);
    await page.close();
  });

  it('draws the eight portraits as greyscale 128px pictures cropped to 4em squares', async () => {
    const page = await open({ width: 1080 });
    await click(page, '.channel', 'All Players');
    const portraits = await page.$$eval('.member img.avatar', (all) =>
      all.map((img) => {
        const s = getComputedStyle(img);
        const image = img as HTMLImageElement;
        return {
          src: image.src,
          natural: [image.naturalWidth, image.naturalHeight],
          size: [
            img.clientWidth / parseFloat(getComputedStyle(img.parentElement!).fontSize),
            img.clientHeight,
          ],
          look: [s.filter, s.objectFit, s.borderRadius],
        };
      }),
    );
    expect(portraits).toHaveLength(8);
    expect(new Set(portraits.map((p) => p.src)).size).toBe(8);
    for (const p of portraits) {
      expect(p.src).toMatch(/^data:image\/jpeg;base64,/);
      expect(p.natural).toEqual([128, 128]);
      expect(p.size[0]).toBeCloseTo(4, 1);
      expect(p.look).toEqual(['grayscale(1)', 'cover', '7px']);
    }
    await page.close();
  });

  it('draws every icon 1.28em square with round 1.7-unit strokes that never shrink', async () => {
    const page = await open({ width: 1080 });
    const icons = await page.$$eval('svg.lucide', (all) =>
      all
        .filter((svg) => svg.checkVisibility())
        .map((svg) => {
          const s = getComputedStyle(svg);
          const em = parseFloat(s.fontSize);
          const { width, height } = svg.getBoundingClientRect();
          return [
            Number((width / em).toFixed(2)),
            Number((height / em).toFixed(2)),
            s.strokeWidth,
            s.strokeLinecap,
            s.strokeLinejoin,
            s.flexShrink,
          ].join(' ');
        }),
    );
    expect(icons.length).toBeGreaterThan(10);
    expect(new Set(icons)).toEqual(new Set(['1.28 1.28 1.7px round round 0']));
    await page.close();
  });

  it('fills a level slider with a hard edge: none at 0, half at 50, all at 100', async () => {
    const page = await open({ width: 1080 });
    const slider = '.status input[type=range]';
    await setLevel(page, slider, 0);
    expect((await pixels(page, slider, [0.3, 0.6, 0.9])).every((p) => near(p, UNFILLED))).toBe(
      true,
    );
    await setLevel(page, slider, 50);
    const half = await pixels(page, slider, [0.1, 0.35, 0.65, 0.9]);
    expect(half.map((p) => near(p, ORANGE))).toEqual([true, true, false, false]);
    expect(half.map((p) => near(p, UNFILLED))).toEqual([false, false, true, true]);
    await setLevel(page, slider, 100);
    expect((await pixels(page, slider, [0.1, 0.4, 0.7])).every((p) => near(p, ORANGE))).toBe(true);
    await page.close();
  });

  it('fills the Mixer sliders from the bottom and draws the segmented meters', async () => {
    const page = await open({ width: 1080, view: 'Mixer' });
    const slider = '.strip .level.vertical input';
    const turned = await box(page, slider);
    expect(turned.width).toBeCloseTo(5, 0);
    expect(turned.height / (await px(page, slider, 'font-size'))).toBeCloseTo(12, 1);
    await setLevel(page, slider, 50);
    const half = await pixels(page, slider, [0.1, 0.35, 0.65, 0.9], true);
    expect(half.map((p) => near(p, ORANGE))).toEqual([true, true, false, false]);
    await setLevel(page, slider, 0);
    expect(
      (await pixels(page, slider, [0.3, 0.6, 0.9], true)).every((p) => near(p, UNFILLED)),
    ).toBe(true);
    // Shared Radio is active at 72 %: its meter bars fill to 62.64 %, cut by 3px gaps every 10px.
    const meter = '.strip.current .meter > span';
    expect(await style(page, meter, '--peak')).toBe('62.64%');
    const tall = (await box(page, meter)).height;
    // Distances from the bottom: inside the first segment, in the first gap, high and low filled
    // segments, and an unfilled segment near the top.
    const at = [5.5, 1.5, 45.5, 0.55 * tall - ((0.55 * tall) % 10) + 5.5, tall - 4.5];
    const [segment, gap, low, high, top] = await pixels(
      page,
      meter,
      at.map((d) => d / tall),
      true,
    );
    expect([segment, low, high].every((p) => near(p!, ORANGE))).toBe(true);
    expect(near(gap!, [23, 24, 26])).toBe(true);
    expect(near(top!, [48, 49, 53])).toBe(true);
    await page.close();
  });
});

describe('narrow windows', () => {
  it('shows a session line and channel tabs without icons at 600px, and no side headings', async () => {
    const page = await open({ width: 600 });
    const session = await box(page, '.session');
    const [title, count] = await boxes(page, '.session > *');
    expect(
      Math.abs(title!.top + title!.height / 2 - (count!.top + count!.height / 2)),
    ).toBeLessThan(2);
    expect(count!.left).toBeGreaterThan(title!.right);
    const tabs = await boxes(page, '.channel');
    const panel = await box(page, '.panel');
    expect(tabs).toHaveLength(3);
    expect(new Set(tabs.map((t) => Math.round(t.top))).size).toBe(1);
    expect(tabs[0]!.top).toBeGreaterThanOrEqual(session.bottom - 1);
    expect(tabs[0]!.bottom).toBeLessThanOrEqual(panel.top + 1);
    expect(await shown(page, '.channel svg')).not.toContain(true);
    expect(await shown(page, '.side > h2, .signal')).toEqual([false, false]);
    expect(await shown(page, '.switcher svg')).not.toContain(true);
    await page.close();
  });

  it('stacks the Mixer strips at 700px with horizontal sliders, no meters, pan beside priority', async () => {
    const page = await open({ width: 700, view: 'Mixer' });
    const strips = await boxes(page, '.strip');
    expect(strips).toHaveLength(3);
    strips.slice(1).forEach((s, i) => {
      expect(s.top).toBeGreaterThanOrEqual(strips[i]!.bottom);
      expect(s.left).toBe(strips[0]!.left);
    });
    for (const slider of await boxes(page, '.strip input[type=range]')) {
      expect(slider.width).toBeGreaterThan(20 * slider.height);
    }
    expect(await shown(page, '.meter')).toEqual([false, false, false]);
    const pans = await boxes(page, '.pan');
    const priorities = await boxes(page, '.priority');
    strips.forEach((strip, i) => {
      const [pan, priority] = [pans[i]!, priorities[i]!];
      expect(pan.right).toBeLessThanOrEqual(priority.left);
      expect(priority.top).toBeLessThan(pan.bottom);
      expect(pan.top).toBeLessThan(priority.bottom);
      expect(Math.max(pan.bottom, priority.bottom)).toBeLessThanOrEqual(strip.bottom);
    });
    await page.close();
  });

  // At exactly 980px both sets of rules apply, and the Console panel takes the "from 980px" padding.
  it.each([
    { width: 979, padding: [1.4, 1.4, 1.9], side: 0.24, counts: false, wraps: true },
    { width: 980, padding: [1.4, 1.7, 1.4], side: 0.215, counts: false, wraps: true },
    { width: 1080, padding: [1.4, 1.7, 1.4], side: 0.215, counts: true, wraps: false },
  ])(
    'at $width px: panel padding $padding em, side column $side',
    async ({ width, ...expected }) => {
      const page = await open({ width });
      const em = await px(page, '.panel', 'font-size');
      const padding = await Promise.all(
        ['padding-top', 'padding-right', 'padding-bottom'].map((p) => px(page, '.panel', p)),
      );
      expect(padding.map((p) => Number((p / em).toFixed(2)))).toEqual(expected.padding);
      const [side, shell] = [await box(page, '.side'), await px(page, '.shell', 'width')];
      expect(side.width / (shell - 2)).toBeCloseTo(expected.side, 2);
      expect(await shown(page, '.channel code')).toEqual([
        expected.counts,
        expected.counts,
        expected.counts,
      ]);
      expect(await style(page, '.shell > footer', 'flex-wrap')).toBe(
        expected.wraps ? 'wrap' : 'nowrap',
      );
      await page.close();
    },
  );

  it.each([600, 1080, 1400])(
    'keeps the Compact view at 15px text, at most 455px wide and as tall as its content at %i px',
    async (width) => {
      const page = await open({ width, view: 'Compact' });
      expect(await px(page, '.shell', 'font-size')).toBe(15);
      const shell = await box(page, '.shell');
      expect(shell.width).toBe(455);
      expect(shell.left).toBeCloseTo((width - 455) / 2, 0);
      const parts = await boxes(page, '.shell > *');
      expect(shell.height).toBeCloseTo(parts.reduce((sum, p) => sum + p.height, 0) + 2, 0);
      await page.close();
    },
  );

  it('sets the lobby in two columns, and in one without the mark and rows up to 740px', async () => {
    const wide = await open({ width: 1080, desktop: true });
    const [intro, entry] = [await box(wide, '.lobbyIntro'), await box(wide, '.entry')];
    expect(entry.left).toBeGreaterThan(intro.right);
    await wide.close();
    const narrow = await open({ width: 700, desktop: true });
    const [introNarrow, entryNarrow] = [
      await box(narrow, '.lobbyIntro'),
      await box(narrow, '.entry'),
    ];
    expect(entryNarrow.top).toBeGreaterThanOrEqual(introNarrow.bottom);
    expect(await shown(narrow, '.lobbyIntro > svg, .lobbyIntro ul')).toEqual([false, false]);
    await narrow.close();
  });
});

describe('the window height', () => {
  it('keeps the footer at the bottom of a short window while the page scrolls', async () => {
    const page = await open({ width: 1080, height: 500 });
    expect((await box(page, '.shell')).height).toBeGreaterThan(500);
    expect((await box(page, '.shell > footer')).bottom).toBeCloseTo(500, 0);
    await page.evaluate(() => window.scrollTo(0, 120));
    expect(await page.evaluate(() => window.scrollY)).toBe(120);
    expect((await box(page, '.shell > footer')).bottom).toBeCloseTo(500, 0);
    await page.close();
  });

  it.each(['Console', 'Mixer'] as const)(
    'fills the window in the lab browser from 761px wide: %s view',
    async (view) => {
      const page = await open({
        width: 1080,
        height: 900,
        lab: true,
        view: view === 'Mixer' ? view : undefined,
      });
      await page.waitForSelector('.shell > .join');
      // The footer sits inside the shell's 1px frame.
      expect((await box(page, '.shell')).height).toBe(900);
      expect((await box(page, '.shell > footer')).bottom).toBe(899);
      if (view === 'Console') {
        // A long panel scrolls inside its own box; the window itself does not move.
        await page.$eval('.panel', (panel) => {
          for (let i = 0; i < 30; i++)
            panel.append(panel.querySelector('.status')!.cloneNode(true));
          panel.scrollTop = panel.scrollHeight;
        });
        const scroll = await page.$eval('.panel', (p) => [
          p.scrollTop,
          p.clientHeight,
          p.scrollHeight,
        ]);
        expect(scroll[0]).toBeGreaterThan(0);
        expect(scroll[1]).toBeLessThan(scroll[2]!);
        expect(await page.evaluate(() => document.scrollingElement!.scrollHeight)).toBe(900);
        expect((await box(page, '.shell > footer')).bottom).toBe(899);
      }
      await page.close();
    },
  );
});
