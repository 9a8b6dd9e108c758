import { describe, expect, it } from 'vitest';
import {
  CHANNELS,
  displayChannels,
  seatGrants,
  seatLabel,
  seatOptionLabel,
  type ChannelView,
} from './seats';

describe('seatGrants', () => {
  it.each([
    [0, ['a', true], ['radio', true], ['all', true]],
    [1, ['b', true], ['radio', true], ['all', true]],
    [2, ['a', true], null, ['all', false]],
    [4, ['a', true], null, ['all', false]],
    [5, ['b', true], null, ['all', false]],
    [7, ['b', true], null, ['all', false]],
  ] as const)('seat %i', (seat, ...slots) => {
    const grants = seatGrants(seat);
    expect(grants.map((g) => (g ? [g.room, g.publish] : null))).toEqual(slots);
  });

  it.each([8, -1, 2.5, NaN, '1' as unknown as number])('refuses %s', (seat) => {
    expect(() => seatGrants(seat)).toThrow('Unknown seat');
  });
});

describe('labels', () => {
  it.each([
    [0, 'Squad A · Radio', 'Ivo · Squad A'],
    [1, 'Squad B · Radio', 'Nova · Squad B'],
    [2, 'Squad A · Player 2', 'Wren · Squad A'],
    [3, 'Squad A · Player 3', 'Ellis · Squad A'],
    [4, 'Squad A · Player 4', 'Dale · Squad A'],
    [5, 'Squad B · Player 2', 'Quinn · Squad B'],
    [6, 'Squad B · Player 3', 'Blake · Squad B'],
    [7, 'Squad B · Player 4', 'Rowan · Squad B'],
  ])('seat %i', (seat, label, option) => {
    expect(seatLabel(seat)).toBe(label);
    expect(seatOptionLabel(seat)).toBe(option);
  });
});

describe('displayChannels', () => {
  const live = (seat: number, talkLabels: [string, string] = ['R', 'B']): ChannelView => ({
    mode: 'live',
    seat,
    members: null,
    talkLabels,
  });

  it('is the fixed table in demo mode', () => {
    expect(displayChannels({ mode: 'demo' })).toBe(CHANNELS);
  });

  it.each([
    [0, ['R', 'B'], ['Squad A', 'Shared Radio', 'All Players'], ['Voice activation', 'R', 'B']],
    [
      0,
      ['Ctrl+Shift+R', 'Ctrl+Shift+B'],
      ['Squad A', 'Shared Radio', 'All Players'],
      ['Voice activation', 'Ctrl+Shift+R', 'Ctrl+Shift+B'],
    ],
    [1, ['F9', 'F10'], ['Squad B', 'Shared Radio', 'All Players'], ['Voice activation', 'F9', 'F10']],
    [3, ['R', 'B'], ['Squad A', 'Shared Radio', 'All Players'], ['Voice activation', 'Listen only', 'Listen only']],
    [6, ['R', 'B'], ['Squad B', 'Shared Radio', 'All Players'], ['Voice activation', 'Listen only', 'Listen only']],
  ] as const)('seat %i with %j', (seat, labels, names, keys) => {
    const shown = displayChannels(live(seat, [...labels] as [string, string]));
    expect(shown.map((c) => c.name)).toEqual(names);
    expect(shown.map((c) => c.key)).toEqual(keys);
    expect(shown.map((c) => c.members)).toEqual([[], [], []]);
  });

  it('takes the members from the session state', () => {
    const shown = displayChannels({ ...live(2), members: [[2, 0], [], [2, 0, 5]] } as ChannelView);
    expect(shown.map((c) => c.members)).toEqual([[2, 0], [], [2, 0, 5]]);
  });
});
