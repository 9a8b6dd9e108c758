// The fixed topology of one evening: eight seats, two squads, four rooms, three channels.

export type SeatId = number;
export type RoomKey = 'a' | 'b' | 'radio' | 'all';
export type ChannelIndex = 0 | 1 | 2;
export type IconName = 'group' | 'radio' | 'megaphone';

export const SEAT_NAMES = ['Ivo', 'Nova', 'Wren', 'Ellis', 'Dale', 'Quinn', 'Blake', 'Rowan'] as const;
export type SeatName = (typeof SEAT_NAMES)[number];

export const SQUAD_SEATS = { A: [0, 2, 3, 4], B: [1, 5, 6, 7] } as const;

export const AVATAR_IDS = [32, 44, 12, 57, 51, 65, 75, 20] as const;

export interface RoomGrant {
  readonly room: RoomKey;
  readonly publish: boolean;
}

export type GrantSlots = readonly [RoomGrant | null, RoomGrant | null, RoomGrant | null];

export interface Channel {
  readonly name: string;
  readonly members: readonly SeatId[];
  readonly key: string;
  readonly icon: IconName;
}

export const CHANNELS: readonly [Channel, Channel, Channel] = [
  { name: 'Squad A', members: [0, 2, 3, 4], key: 'Voice activation', icon: 'group' },
  { name: 'Shared Radio', members: [0, 1], key: 'Mouse 4', icon: 'radio' },
  { name: 'All Players', members: [0, 1, 2, 3, 4, 5, 6, 7], key: 'Mouse 5', icon: 'megaphone' },
];

/** Room key of each route index; "a" stands for the seat's own squad room, whichever it is. */
export const ROUTE_KEYS = ['a', 'radio', 'all'] as const;
export type RouteKey = (typeof ROUTE_KEYS)[number];

export function isSeat(id: unknown): id is SeatId {
  return Number.isInteger(id) && (id as number) >= 0 && (id as number) < SEAT_NAMES.length;
}

function squadRoom(id: SeatId): 'a' | 'b' {
  return (SQUAD_SEATS.A as readonly number[]).includes(id) ? 'a' : 'b';
}

export function seatGrants(id: SeatId): GrantSlots {
  if (!isSeat(id)) throw new Error('Unknown seat');
  const leader = id < 2;
  return [
    { room: squadRoom(id), publish: true },
    leader ? { room: 'radio', publish: true } : null,
    { room: 'all', publish: leader },
  ];
}

export function squadLetter(id: SeatId): 'A' | 'B' {
  return squadRoom(id) === 'a' ? 'A' : 'B';
}

export function seatLabel(id: SeatId): string {
  const letter = squadLetter(id);
  if (id < 2) return `Squad ${letter} · Radio`;
  const position = (SQUAD_SEATS[letter] as readonly number[]).indexOf(id) + 1;
  return `Squad ${letter} · Player ${position}`;
}

export function seatOptionLabel(id: SeatId): string {
  return `${SEAT_NAMES[id]} · Squad ${squadLetter(id)}`;
}

/** How the channel table is shown: demo mode unchanged, the live modes rewritten for the seat. */
export type ChannelView =
  | { readonly mode: 'demo' }
  | {
      readonly mode: 'live';
      readonly seat: SeatId;
      /** The session's member lists by channel, or null while it has reported none. */
      readonly members: readonly (readonly SeatId[])[] | null;
      /** Key labels of the two held-key channels: the bound shortcuts, or "R" and "B" in the lab browser. */
      readonly talkLabels: readonly [string, string];
    };

export function displayChannels(view: ChannelView): readonly [Channel, Channel, Channel] {
  if (view.mode === 'demo') return CHANNELS;
  const grants = seatGrants(view.seat);
  const shown = (i: ChannelIndex): Channel => {
    const base = CHANNELS[i];
    const grant = grants[i];
    const name = i === 0 && grant?.room === 'b' ? 'Squad B' : base.name;
    const key =
      !grant || !grant.publish ? 'Listen only' : i === 0 ? 'Voice activation' : view.talkLabels[i - 1];
    return { name, members: view.members?.[i] ?? [], key, icon: base.icon };
  };
  return [shown(0), shown(1), shown(2)];
}
