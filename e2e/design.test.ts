// The look of the built document in Chromium: its typeface, portraits and icons, and at 1080px the
// shell's type size, the waveform, the sliders and the meters.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  ORANGE,
  UNFILLED,
  barHeights,
  box,
  click,
  near,
  pixels,
  px,
  setLevel,
  startBench,
  style,
  type Bench,
} from './support/design';
import { ROOT } from './support/paths';
import { SUPPRESSOR_ELEMENT_IDS } from '../ui/src/voice/suppressor';

let bench: Bench;
beforeAll(async () => {
  bench = await startBench();
});
afterAll(() => bench?.close());
const open: Bench['open'] = (opening) => bench.open(opening);

describe('the document', () => {
  it('carries its typeface, portraits and icon inline, asks for the dark scheme and stays small', async () => {
    const text = bench.html.toString('utf8');
    expect(text).not.toMatch(/(src|href)="https?:|url\(["']?https?:/);
    // As served, and as embedded: the voice library inside is already packed (gzip in base64),
    // which the executable's Brotli cannot shrink much further. The strong noise suppressor's
    // worklet and its two WebAssembly builds are carried packed the same way, and counted apart.
    const suppressor = Object.values(SUPPRESSOR_ELEMENT_IDS).map(
      (id) => new RegExp(`<script type="text/plain" id="${id}">[^<]*</script>\\s*`).exec(text)![0],
    );
    const rest = suppressor.reduce((html, element) => html.replace(element, ''), text);
    expect(rest.length).toBeLessThan(450_000);
    expect(brotliCompressSync(rest).length).toBeLessThan(300_000);
    expect(suppressor.join('').length).toBeLessThan(330_000);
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
