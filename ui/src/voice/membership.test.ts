import { describe, expect, it } from 'vitest';
import {
  invitationPeerId,
  labPeerId,
  membership,
  type Participant,
  type RoomView,
} from './membership';

describe('peer identities', () => {
  it.each([
    ['seat0', 0, -1],
    ['seat7', 7, -1],
    ['seat8', -1, -1],
    ['seat07', -1, -1],
    ['Seat3', -1, -1],
    ['Nova', -1, 1],
    ['Rowan', -1, 7],
    ['nova', -1, -1],
    ['', -1, -1],
  ])('%j is seat %i by invitation and %i in the lab', (identity, invited, lab) => {
    expect(invitationPeerId(identity)).toBe(invited);
    expect(labPeerId(identity)).toBe(lab);
  });
});

const room = (...people: Participant[]): RoomView => ({
  remoteParticipants: new Map(people.map((p) => [p.identity, p])),
});

describe('membership', () => {
  it('lists the own seat first, then known seats in arrival order; rooms not joined stay empty', () => {
    const squad = room({ identity: 'seat4' }, { identity: 'observer' }, { identity: 'seat2' });
    expect(membership(3, [squad, null, room()], invitationPeerId).members).toEqual([
      [3, 4, 2],
      [],
      [3],
    ]);
  });

  it('counts the participants of each room that map to no seat', () => {
    const squad = room({ identity: 'seat4' }, { identity: 'observer' }, { identity: 'Nova' });
    const all = room({ identity: 'seat9', name: 'Somebody' }, { identity: 'seat1' });
    expect(membership(3, [squad, null, all], invitationPeerId).unseated).toEqual([2, 0, 1]);
    expect(membership(3, [squad, null, all], labPeerId).unseated).toEqual([2, 0, 2]);
  });

  it('keeps display names cut to 24 code units, drops empty ones, and lets a later room win', () => {
    const long = 'A'.repeat(23) + '😀tail';
    const { aliases } = membership(
      0,
      [
        room(
          { identity: 'seat2', name: long },
          { identity: 'seat1', name: 'Old' },
          { identity: 'seat3', name: '' },
        ),
        room({ identity: 'seat1', name: 'New' }),
        room({ identity: 'guest', name: 'Somebody' }),
      ],
      invitationPeerId,
    );
    expect(aliases).toEqual({ 2: long.slice(0, 24), 1: 'New' });
    expect(aliases[2]).toHaveLength(24);
  });
});
