import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createFeed,
  DUCKING,
  feedGain,
  feedVolume,
  hasSpeech,
  isDucked,
  mixFeeds,
  sameSpeakers,
  type ReceiveFeed,
  type ReceivedTrack,
  type Speakers,
} from './mixer';
import {
  FakeAnalyser,
  FakeAudioContext,
  FakeGain,
  FakePanner,
  FakeParam,
} from '../testing/audio-and-rooms';
import { INITIAL_SETTINGS, type SessionSettings } from '../session/settings';
import type { ChannelIndex, SeatName } from '../session/seats';

const SETTINGS: SessionSettings = { ...INITIAL_SETTINGS, levels: { 0: 80, 1: 100, 2: 50 } };

describe('feedVolume', () => {
  it.each([
    ['channel level times person level', {}, 0, 'Wren', 0.8],
    [
      'a person level of 50 on a channel level of 80',
      { levels: { 0: 80, Wren: 50 } },
      0,
      'Wren',
      0.4,
    ],
    ['a publisher outside the seats counts at 100', { levels: { 0: 80, Wren: 50 } }, 0, null, 0.8],
    ['deafened', { deaf: true }, 0, 'Wren', 0],
    ['channel listening off', { disabled: { 2: true } }, 2, 'Nova', 0],
    ['person muted', { disabled: { Nova: true } }, 2, 'Nova', 0],
    ['a disabled entry set false', { disabled: { 2: false, Nova: false } }, 2, 'Nova', 0.5],
    ['channel level 0', { levels: { 1: 0 } }, 1, 'Nova', 0],
  ] as const)('%s', (_, change, i, name, volume) => {
    expect(feedVolume({ ...SETTINGS, ...change }, i, name)).toBeCloseTo(volume, 10);
  });
});

describe('speech and ducking rules', () => {
  it.each([
    [0.0119, false],
    [-0.0119, false],
    [0.0121, true],
    [-0.5, true],
  ])('a sample of %f is speech: %s', (sample, speech) => {
    const buf = new Float32Array(1024);
    buf[700] = sample;
    expect(hasSpeech(buf)).toBe(speech);
  });

  const speakers: Speakers = [[], ['Nova'], []];
  it.each([
    [1, 0, true],
    [1, 2, true],
    [1, 1, false],
    [0, 2, false],
    [null, 0, false],
  ] as const)('priority %s ducks channel %i: %s', (priority, i, ducked) => {
    expect(isDucked(priority, speakers, i)).toBe(ducked);
  });

  it('ducks by 0.35', () => {
    expect(feedGain(0.4, true)).toBeCloseTo(0.14, 10);
    expect(feedGain(0.4, false)).toBe(0.4);
    expect(DUCKING).toBe(0.35);
  });

  it.each([
    [[['Ivo'], [], []], [['Ivo'], [], []], true],
    [[['Ivo', 'Wren'], [], []], [['Wren', 'Ivo'], [], []], false],
    [[[null], [], []], [[], [], []], false],
    [[[], [], ['Nova']], [[], ['Nova'], []], false],
  ] as const)('compares speaker lists element by element: %j %j', (a, b, same) => {
    expect(sameSpeakers(a as Speakers, b as Speakers)).toBe(same);
  });
});

/** A feed built from fake nodes, as receive builds it. */
function feed(i: ChannelIndex, name: SeatName | null): ReceiveFeed & { meter: FakeAnalyser } {
  return {
    i,
    name,
    source: {} as MediaStreamAudioSourceNode,
    meter: new FakeAnalyser() as unknown as AnalyserNode & FakeAnalyser,
    gain: new FakeGain(0) as unknown as GainNode,
    pan: new FakePanner() as unknown as StereoPannerNode,
    buf: new Float32Array(1024),
    until: 0,
    volume: 0,
  };
}

const loud = (f: { meter: FakeAnalyser }) => f.meter.samples.fill(0.2);
const quiet = (f: { meter: FakeAnalyser }) => f.meter.samples.fill(0.001);
const targets = (f: ReceiveFeed) => (f.gain.gain as unknown as FakeParam).targets;

describe('mixFeeds', () => {
  function three() {
    const feeds = [feed(0, 'Wren'), feed(1, 'Nova'), feed(2, 'Nova')];
    return { feeds, map: new Map(feeds.map((f, k) => [k, f])) };
  }

  it('lists a speaker from the first loud look until 0.28 s after the last, ducking the other channels', () => {
    const { feeds, map } = three();
    loud(feeds[1]);
    expect(mixFeeds(map, SETTINGS, 0)).toEqual([[], ['Nova'], []]);
    expect(feeds.map((f) => targets(f).at(-1))).toEqual([
      [0.8 * DUCKING, 0, 0.01],
      [1, 0, 0.01],
      [0.5 * DUCKING, 0, 0.01],
    ]);
    quiet(feeds[1]);
    expect(mixFeeds(map, SETTINGS, 0.27)).toEqual([[], ['Nova'], []]);
    expect(mixFeeds(map, SETTINGS, 0.28)).toEqual([[], [], []]);
    expect(feeds.map((f) => targets(f).at(-1)?.[0])).toEqual([0.8, 1, 0.5]);
  });

  it.each([
    ['deaf', { deaf: true }],
    ['the speaker muted', { disabled: { Nova: true } }],
    ['the priority channel at level 0', { levels: { ...SETTINGS.levels, 1: 0 } }],
  ])('lists nobody and ducks nothing when %s', (_, change) => {
    const { feeds, map } = three();
    feeds.forEach(loud);
    const settings = { ...SETTINGS, ...change };
    const speakers = mixFeeds(map, settings, 1);
    expect(speakers[1]).toEqual([]);
    for (const f of feeds)
      expect(targets(f).at(-1)?.[0]).toBeCloseTo(feedVolume(settings, f.i, f.name), 10);
  });

  it('ducks nothing without a priority channel', () => {
    const { feeds, map } = three();
    feeds.forEach(loud);
    expect(mixFeeds(map, { ...SETTINGS, priority: null }, 1)).toEqual([
      ['Wren'],
      ['Nova'],
      ['Nova'],
    ]);
    expect(feeds.map((f) => targets(f).at(-1)?.[0])).toEqual([0.8, 1, 0.5]);
  });

  it('lists a publisher outside the seats without a name, and pans by channel', () => {
    const f = feed(2, null);
    loud(f);
    expect(mixFeeds(new Map([[0, f]]), { ...SETTINGS, pan: ['Both', 'Both', 'Right'] }, 1)).toEqual(
      [[], [], [null]],
    );
    expect((f.pan.pan as unknown as FakeParam).value).toBe(1);
    const left = feed(0, 'Wren');
    mixFeeds(new Map([[0, left]]), { ...SETTINGS, pan: ['Left', 'Both', 'Both'] }, 1);
    expect((left.pan.pan as unknown as FakeParam).value).toBe(-1);
  });
});

describe('createFeed', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('plays the track in a muted element and chains source, meter, gain, panner and destination', () => {
    const ctx = new FakeAudioContext({});
    const element = { muted: false, play: () => Promise.reject(new Error('autoplay refused')) };
    const track = {
      kind: 'audio',
      mediaStreamTrack: {},
      attach: () => element,
      detach: () => [],
    } as unknown as ReceivedTrack;
    vi.stubGlobal('MediaStream', class {});
    const f = createFeed(ctx as unknown as AudioContext, 1, track, 'Nova');
    expect(element.muted).toBe(true);
    expect(f.meter.fftSize).toBe(1024);
    expect(f.gain.gain.value).toBe(0);
    const chain = [f.source, f.meter, f.gain, f.pan] as unknown as FakeGain[];
    chain.forEach((node, k) =>
      expect(node.connections[0][0]).toBe(chain[k + 1] ?? ctx.destination),
    );
  });
});
