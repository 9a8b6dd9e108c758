import { describe, expect, it } from 'vitest';
import { GateLogic, type GateReport } from './gate';

const FRAMES = 128;
const RATE = 48000;

/** Float32 samples that are all `value`. */
const steady = (value: number) => new Float32Array(FRAMES).fill(value);
const LOUD = steady(0.2);
/** Non-zero, so a copy of it shows, but far below the speech threshold (mean power 1e-6). */
const QUIET = steady(0.001);

/**
 * A block whose mean power, as the gate sums it (float32 samples squared and added as doubles),
 * is exactly 0.000035. Every sample is an integer below 2^24 times 2^-30, so it is exact in float32,
 * its square is exact, and the squares add up in units of 2^-60 to an integer below 2^53: the sum is
 * exact in any order. With `extra`, the last integer is larger by that much.
 */
function blockAtThreshold(extra = 0): Float32Array {
  const unit = 2 ** -30;
  const total = (0.000035 * FRAMES) / unit / unit;
  if (!Number.isInteger(total) || total >= 2 ** 53) throw new Error('threshold not exact in 2^-60');
  const base = Math.floor(Math.sqrt(total / FRAMES));
  const ints: number[] = new Array<number>(FRAMES - 4).fill(base);
  const rest = total - (FRAMES - 4) * base * base;
  ints.push(...fourSquares(rest));
  ints[FRAMES - 1] += extra;
  if (ints.some((n) => n >= 2 ** 24)) throw new Error('sample needs more than 24 bits');
  return Float32Array.from(ints, (n) => n * unit);
}

/** Four integers whose squares add up to n (n below 2^53). */
function fourSquares(n: number): number[] {
  for (let a = Math.floor(Math.sqrt(n)); a >= 0; a--) {
    const m = n - a * a;
    for (let b = Math.floor(Math.sqrt(m)); b >= 0 && b * b * 3 >= m - b * b; b--) {
      const k = m - b * b;
      for (let c = Math.floor(Math.sqrt(k)); c >= 0 && c * c * 2 >= k; c--) {
        const d = Math.round(Math.sqrt(k - c * c));
        if (d * d === k - c * c) return [a, b, c, d];
      }
    }
  }
  throw new Error(`no four squares for ${n}`);
}

const meanPower = (block: Float32Array) => block.reduce((sum, s) => sum + s * s, 0) / block.length;

/** A gate on a controlled clock, block by block, with what it posted and which output it wrote. */
function rig() {
  const posts: { block: number; report: GateReport }[] = [];
  let index = 0;
  const gate = new GateLogic({ postMessage: (report) => posts.push({ block: index, report }) });
  const outputs = [0, 1, 2].map(() => new Float32Array(FRAMES));
  let now = 0;
  return {
    gate,
    posts,
    get now() {
      return now;
    },
    /** Moves the clock to the start of the block at `seconds` (in whole blocks from 0). */
    at(seconds: number) {
      index = Math.round((seconds * RATE) / FRAMES);
      now = (index * FRAMES) / RATE;
    },
    /** Sets the clock to exactly `seconds`, for tests of a boundary. */
    exactly(seconds: number) {
      now = seconds;
    },
    send(route: number, tail?: number) {
      gate.receive(route, now, tail);
    },
    reports: () => posts.map((p) => p.report),
    /** Runs one block; gives the output that carries the input, or -1 when all three are silent. */
    block(input: Float32Array | undefined): number {
      for (const out of outputs) out.fill(Number.NaN);
      gate.process(input, outputs[0], outputs[1], outputs[2], now);
      index += 1;
      now = (index * FRAMES) / RATE;
      const written = outputs.map((out) => out.some((s) => s !== 0));
      const target = written.indexOf(true);
      if (written.lastIndexOf(true) !== target) throw new Error('more than one output written');
      if (target >= 0 && !outputs[target].every((s, i) => s === input?.[i])) {
        throw new Error(`output ${target} is not a copy of the input`);
      }
      return target;
    },
    /**
     * Runs blocks until `seconds`, sending `route` every 100 ms when it is given, and gives the output
     * carrying each block.
     */
    run(seconds: number, input: Float32Array | undefined, route?: number): number[] {
      const carried: number[] = [];
      let next = now;
      while (now < seconds) {
        if (route !== undefined && now >= next) {
          gate.receive(route, now);
          next += 0.1;
        }
        carried.push(this.block(input));
      }
      return carried;
    },
  };
}

const distinct = (values: number[]) => values.filter((v, i) => i === 0 || values[i - 1] !== v);

describe('before the first message', () => {
  it('is silent and posts nothing', () => {
    const g = rig();
    expect(distinct(g.run(2, LOUD))).toEqual([-1]);
    expect(g.posts).toEqual([]);
  });
});

describe('voice activation on route 0', () => {
  it('stays closed and silent on a silent input', () => {
    const g = rig();
    expect(distinct(g.run(1, steady(0), 0))).toEqual([-1]);
    expect(g.posts).toEqual([]);
  });

  it('treats a block of mean power exactly 0.000035 as silence and one just above as speech', () => {
    const at = blockAtThreshold();
    const above = blockAtThreshold(1);
    expect(meanPower(at)).toBe(0.000035);
    expect(meanPower(above)).toBeGreaterThan(0.000035);
    // Shuffled, the sum is the same: the construction does not depend on the order of adding.
    expect(meanPower(at.slice().reverse())).toBe(0.000035);

    const g = rig();
    g.send(0);
    expect(g.block(at)).toBe(-1);
    expect(g.block(above)).toBe(0);
    expect(g.reports()).toEqual([0]);
  });

  it('does not extend the hold with a block exactly at the threshold', () => {
    const g = rig();
    g.send(0);
    g.block(LOUD);
    g.exactly(0.23 - 1e-9);
    expect(g.block(blockAtThreshold())).toBe(0);
    g.exactly(0.23);
    expect(g.block(blockAtThreshold())).toBe(-1);
  });

  it('holds for 0.23 s after the start of the last loud block, the loud block included', () => {
    const g = rig();
    g.at(0.5);
    g.send(0);
    const loudAt = g.now;
    expect(g.block(LOUD)).toBe(0);
    const carried = g.run(loudAt + 0.5, QUIET);
    const open = carried.indexOf(-1);
    // Blocks start every 128/48000 s; the ones starting less than 0.23 s after it pass.
    expect(open).toBe(Math.ceil((0.23 * RATE) / FRAMES) - 1);
    expect(carried.slice(0, open).every((t) => t === 0)).toBe(true);
    expect(distinct(carried)).toEqual([0, -1]);
    expect(g.reports()).toEqual([0, -1]);

    const h = rig();
    h.send(0);
    h.exactly(1);
    h.block(LOUD);
    h.exactly(1.23 - 1e-9);
    expect(h.block(QUIET)).toBe(0);
    h.exactly(1.23);
    expect(h.block(QUIET)).toBe(-1);
  });

  it('is closed by a change of route: route 1 is written at once and route 0 starts over', () => {
    const g = rig();
    g.send(0);
    expect(g.block(LOUD)).toBe(0);
    g.send(1);
    expect(g.block(QUIET)).toBe(1);
    g.send(0);
    expect(g.block(QUIET)).toBe(-1);
    expect(g.reports()).toEqual([0, 1, -1]);
  });

  it('is closed by a message of -1, which is no change back to the old hold', () => {
    const g = rig();
    g.send(0);
    g.block(LOUD);
    g.send(-1);
    expect(g.block(QUIET)).toBe(-1);
    g.send(0);
    expect(g.block(QUIET)).toBe(-1);
    expect(g.reports()).toEqual([0, -1]);
  });

  it('keeps the hold when the same route is renewed', () => {
    const g = rig();
    g.send(0);
    g.block(LOUD);
    g.send(0);
    expect(g.block(QUIET)).toBe(0);
  });
});

describe('the lease', () => {
  // A starved interface thread delays the air and never ends it: the held-key limit does that.
  it.each([
    [0, LOUD],
    [1, QUIET],
    [2, QUIET],
  ])('on route %i only closes the output, and the next message reopens it', (route, input) => {
    const g = rig();
    g.send(route);
    const carried = g.run(3, input);
    expect(distinct(carried)).toEqual([route, -1]);
    // The first block at or past 1.5 s after the message is closed.
    expect(carried.indexOf(-1)).toBe(Math.ceil((1.5 * RATE) / FRAMES));
    expect(g.reports()).toEqual([route, -1]);
    g.send(route);
    expect(g.block(input)).toBe(route);
    expect(g.reports()).toEqual([route, -1, route]);
  });

  it('runs out exactly 1.5 s after the last message', () => {
    const squad = rig();
    squad.exactly(2);
    squad.send(0);
    squad.exactly(3.5 - 1e-9);
    expect(squad.block(LOUD)).toBe(0);
    squad.exactly(3.5);
    expect(squad.block(LOUD)).toBe(-1);
    expect(squad.reports()).toEqual([0, -1]);

    const g = rig();
    g.exactly(2);
    g.send(1);
    g.exactly(3.5 - 1e-9);
    expect(g.block(QUIET)).toBe(1);
    g.exactly(3.5);
    expect(g.block(QUIET)).toBe(-1);
    expect(g.reports()).toEqual([1, -1]);
  });

  it('on route -1 never times out', () => {
    const g = rig();
    g.send(-1);
    expect(distinct(g.run(200, LOUD))).toEqual([-1]);
    expect(g.posts).toEqual([]);
    g.send(2);
    expect(g.block(QUIET)).toBe(2);
    expect(g.reports()).toEqual([2]);
  });
});

describe('the 60 s limit on held keys', () => {
  it('runs across a switch from route 1 to route 2', () => {
    const g = rig();
    g.at(1);
    g.send(1);
    g.run(30, QUIET, 1);
    const carried = g.run(70, QUIET, 2);
    expect(distinct(carried)).toEqual([2, -1]);
    const limit = Math.ceil((61 * RATE) / FRAMES);
    expect(g.posts).toEqual([
      { block: Math.round(RATE / FRAMES), report: 1 },
      { block: expect.any(Number), report: 2 },
      { block: limit, report: 'expired' },
      { block: limit, report: -1 },
    ]);
  });

  it('runs on while the lease lapses between messages: a stuck key on a starved thread ends', () => {
    const g = rig();
    g.send(1);
    for (let t = 2; t < 60; t += 2) {
      g.run(t, QUIET);
      g.send(1);
    }
    expect(g.reports()).not.toContain('expired');
    g.run(61, QUIET, 1);
    expect(g.reports().slice(-2)).toEqual(['expired', -1]);
  });

  it.each([0, -1])('starts over after a message of %i', (between) => {
    const g = rig();
    g.run(30, QUIET, 1);
    g.send(between);
    g.block(QUIET);
    const carried = g.run(89, QUIET, 2);
    expect(distinct(carried)).toEqual([2]);
    expect(g.reports()).not.toContain('expired');
    g.run(91, QUIET, 2);
    expect(g.reports().slice(-2)).toEqual(['expired', -1]);
  });
});

describe('the release tail', () => {
  /** Blocks that start less than `seconds` after a message at block 0 of a run. */
  const blocksWithin = (seconds: number) => Math.ceil((seconds * RATE) / FRAMES);

  it.each([
    [1, 0, 0.15],
    [2, 0, 0.4],
    [1, -1, 0.1],
  ])(
    'keeps output %i for the tail after a change to %i, then follows the route',
    (held, after, tail) => {
      const g = rig();
      g.run(1, QUIET, held);
      g.send(after, tail);
      const start = g.now;
      const carried = g.run(start + 1, LOUD);
      expect(carried.slice(0, blocksWithin(tail)).every((t) => t === held)).toBe(true);
      expect(carried[blocksWithin(tail)]).toBe(after === 0 ? 0 : -1);
      expect(g.reports()).toEqual([held, after === 0 ? 0 : -1]);
    },
  );

  it('is off without a tail, and never follows the squad route or a change between held routes', () => {
    const off = rig();
    off.run(1, QUIET, 1);
    off.send(0, 0);
    expect(off.block(QUIET)).toBe(-1);

    const squad = rig();
    squad.send(0);
    squad.block(LOUD);
    squad.send(-1, 0.4);
    expect(squad.block(LOUD)).toBe(-1);

    const held = rig();
    held.run(1, QUIET, 1);
    held.send(2, 0.4);
    expect(held.block(QUIET)).toBe(2);
  });

  it.each([
    ['another talk key', 2, 2],
    ['the same key again', 1, 1],
    ['the close of the session', -1, -1],
  ])('ends at once on %s', (_, next, written) => {
    const g = rig();
    g.run(1, QUIET, 1);
    g.send(0, 0.4);
    g.run(g.now + 0.1, QUIET);
    g.send(next);
    expect(g.block(QUIET)).toBe(written);
    expect(distinct(g.run(g.now + 1, QUIET))).toEqual([written]);
  });

  it('is not ended or lengthened by the renewals of the route it follows', () => {
    const g = rig();
    g.run(1, QUIET, 2);
    g.send(0, 0.25);
    const carried = g.run(g.now + 1, QUIET, 0);
    expect(carried.indexOf(-1)).toBe(blocksWithin(0.25));
  });

  it('stops at the end of the lease', () => {
    const g = rig();
    g.run(1, QUIET, 1);
    // A release whose message is the last one the gate gets, with a tail longer than the lease.
    g.send(0, 5);
    const carried = g.run(g.now + 3, QUIET);
    expect(carried.indexOf(-1)).toBe(blocksWithin(1.5));
    expect(g.reports()).not.toContain('expired');
  });

  it('never runs past the 60 s limit of the run it ends, and does not time out', () => {
    const g = rig();
    g.send(1);
    g.run(59.9, QUIET, 1);
    g.send(0, 0.4);
    const from = g.now;
    const carried = g.run(61, QUIET, 0);
    expect(carried.indexOf(-1)).toBe(blocksWithin(60 - from));
    expect(g.reports()).toEqual([1, -1]);
  });
});

describe('after the time-out', () => {
  it('writes nothing and posts nothing, whatever it receives', () => {
    const g = rig();
    g.run(61, QUIET, 1);
    const before = g.posts.length;
    expect(distinct(g.run(65, LOUD, 1))).toEqual([-1]);
    expect(distinct(g.run(68, LOUD, 0))).toEqual([-1]);
    expect(distinct(g.run(69, LOUD, 2))).toEqual([-1]);
    expect(g.posts.length).toBe(before);
    expect(g.reports().filter((r) => r === 'expired')).toHaveLength(1);
  });
});

describe('reports', () => {
  it.each([
    [0, LOUD],
    [1, QUIET],
    [2, QUIET],
  ])('posts route %i once while it is sent every 100 ms', (route, input) => {
    const g = rig();
    expect(distinct(g.run(20, input, route))).toEqual([route]);
    expect(g.reports()).toEqual([route]);
  });

  it('treats a block without input as silence, and the next input reopens the route', () => {
    const g = rig();
    g.send(1);
    expect(g.block(QUIET)).toBe(1);
    expect(g.block(undefined)).toBe(-1);
    expect(g.block(QUIET)).toBe(1);
    expect(g.reports()).toEqual([1, -1, 1]);
  });

  it('takes a route it does not know as -1', () => {
    const g = rig();
    g.send(1);
    g.block(QUIET);
    for (const route of [3, 1.5, '1', null]) {
      g.gate.receive(route, g.now);
      expect(g.block(QUIET)).toBe(-1);
    }
    expect(g.reports()).toEqual([1, -1]);
  });
});
