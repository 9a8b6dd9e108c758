import { describe, expect, it } from 'vitest';
import { routeIndex, selectRoute, type RouteArgs } from './route';
import { ROUTE_KEYS, seatGrants, type RouteKey } from './seats';

/** The grants the voice session derives for a seat: every route key whose slot carries publish. */
const sessionGrants = (seat: number): RouteKey[] =>
  ROUTE_KEYS.filter((_, i) => seatGrants(seat)[i]?.publish === true);

const LEADER = sessionGrants(0);
const PLAYER = sessionGrants(2);
const live: RouteArgs = { speech: true, grants: LEADER, muted: false, connected: true };

describe('selectRoute', () => {
  it.each<[string, Partial<RouteArgs>, RouteKey[], number]>([
    ['a leader holding nothing talks on the squad by voice', {}, ['a'], 0],
    ['held list given empty', { held: [] }, ['a'], 0],
    ['radio key', { held: ['Mouse4'] }, ['radio'], 1],
    ['all-players key', { held: ['Mouse5'] }, ['all'], 2],
    ['radio key through two sources counts once', { held: ['Mouse4', 'Mouse4'] }, ['radio'], 1],
    ['two different keys cancel, squad included', { held: ['Mouse4', 'Mouse5'] }, [], -1],
    ['three sources, two values', { held: ['Mouse5', 'Mouse5', 'Mouse4'] }, [], -1],
    ['"both" opens the squad output first', { held: ['both'] }, ['a', 'radio'], 0],
    ['"both" without the radio grant', { held: ['both'], grants: ['a'] }, [], -1],
    ['unknown held value', { held: ['Mouse6'] }, [], -1],
    ['held value named like an object member', { held: ['toString'] }, [], -1],
    ['muted', { muted: true }, [], -1],
    ['muted while holding a key', { muted: true, held: ['Mouse4'] }, [], -1],
    ['not connected', { connected: false }, [], -1],
    ['not connected while holding a key', { connected: false, held: ['Mouse5'] }, [], -1],
    ['no speech and nothing held', { speech: false }, [], -1],
    ['no speech still lets a held key through', { speech: false, held: ['Mouse4'] }, ['radio'], 1],
    ['no grants and nothing held', { grants: [] }, [], -1],
    ['player with nothing held', { grants: PLAYER }, ['a'], 0],
    [
      'player holding the all-players key is silenced',
      { grants: PLAYER, held: ['Mouse5'] },
      [],
      -1,
    ],
    [
      'demo preview: radio key',
      { speech: false, grants: ['radio', 'all'], held: ['Mouse4'] },
      ['radio'],
      1,
    ],
    ['demo preview: nothing held', { speech: false, grants: ['radio', 'all'] }, [], -1],
  ])('%s', (_, args, route, index) => {
    const result = selectRoute({ ...live, ...args });
    expect(result).toEqual(route);
    expect(routeIndex(result)).toBe(index);
  });

  it('leaves out an absent held list', () => {
    const { speech, grants, muted, connected } = live;
    expect(selectRoute({ speech, grants, muted, connected })).toEqual(['a']);
  });

  it('keys a Squad B seat on "a", which opens its squad output', () => {
    expect(seatGrants(5)[0]?.room).toBe('b');
    const route = selectRoute({ ...live, grants: sessionGrants(5) });
    expect(route).toEqual(['a']);
    expect(routeIndex(route)).toBe(0);
  });

  it('is restored when the forbidden key is released', () => {
    const held: string[] = ['Mouse5'];
    const args = { ...live, grants: PLAYER, held };
    expect(selectRoute(args)).toEqual([]);
    expect(selectRoute({ ...args, held: [] })).toEqual(['a']);
    expect(held).toEqual(['Mouse5']);
  });
});
