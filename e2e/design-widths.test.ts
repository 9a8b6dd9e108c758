// The narrow-window layouts of the built document and its height in the window: the rows of the
// width table that change the arrangement, the exact 980px edge, the Compact view and the live shell.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { seatPasses } from '../ui/src/testing/seat-passes';
import { box, boxes, click, px, shown, startBench, style, type Bench } from './support/design';

let bench: Bench;
beforeAll(async () => {
  bench = await startBench();
});
afterAll(() => bench?.close());
const open: Bench['open'] = (opening) => bench.open(opening);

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

describe('the session bar in the Compact view', () => {
  /** The seat and server line once a code for `server` is accepted, drawn in the Compact view. */
  async function sessionLine(server: string) {
    const page = await open({ width: 1080, desktop: true });
    await page.type('textarea[name="invite"]', `HL1~wss://${server}~${seatPasses()[2]}`);
    await click(page, '.entry button', 'Review invitation');
    await page.waitForSelector('.invite-bar');
    await click(page, '.switcher button', 'Compact');
    const line = await page.$eval('.invite-bar > span', (e) => ({
      text: e.textContent,
      height: e.getBoundingClientRect().height,
      lineHeight: e.querySelector('strong')!.getBoundingClientRect().height,
      cut: e.scrollWidth > e.clientWidth,
      tooltip: e.getAttribute('title'),
    }));
    await page.close();
    return line;
  }

  it.each([
    { server: 'my-group.example.org', cut: false },
    { server: 'the-longest-evening-group-of-them-all.voice.example.org', cut: true },
  ])('keeps $server on one line, cut at its end only when it must be', async ({ server, cut }) => {
    const line = await sessionLine(server);
    expect(line.text).toBe(`Squad A · Player 2 · ${server}`);
    expect(line.height).toBeCloseTo(line.lineHeight, 0);
    expect(line.cut).toBe(cut);
    expect(line.tooltip).toBe(server);
  });
});
