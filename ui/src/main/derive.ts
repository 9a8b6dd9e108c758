// Values derived from the controller state on every redraw; the views show only these and the state.
import { selectRoute } from '../session/route';
import {
  SEAT_NAMES,
  displayChannels,
  seatGrants,
  type ChannelIndex,
  type RouteKey,
  type SeatId,
  type SeatName,
} from '../session/seats';
import type { ControllerState, Derived } from './model';
import type { RunModes } from './modes';

const CHANNEL_INDEXES: readonly ChannelIndex[] = [0, 1, 2];

/** Demo mode: where the held keys would transmit; the squad channel is never shown as transmitting. */
export function previewRoute(state: ControllerState): RouteKey | undefined {
  return selectRoute({
    held: Object.values(state.held),
    speech: false,
    muted: state.mute || state.deaf,
    connected: true,
    grants: ['radio', 'all'],
  })[0];
}

/** Demo mode: Nova talks on Shared Radio without pause whenever the listener could hear it. */
export function demoRadioAudible(state: ControllerState): boolean {
  const level = (key: string) => state.levels[key] ?? 100;
  return (
    !state.deaf && !state.disabled[1] && !state.disabled.Nova && level('1') > 0 && level('Nova') > 0
  );
}

/** "1 unknown listener on Squad A": a room's participants that map to no seat, by count. */
export function unknownListeners(count: number, room: string): string {
  return `${count} unknown listener${count === 1 ? '' : 's'} on ${room}`;
}

export function derive(state: ControllerState, modes: RunModes): Derived {
  const { desktopMode, liveMode } = modes;
  const grants = seatGrants(state.seat);
  const session = state.sessionState;

  const channels = liveMode
    ? displayChannels({
        mode: 'live',
        seat: state.seat,
        members: session?.members ?? null,
        // The keys that talk: the desktop's own choice where it made one.
        talkLabels: desktopMode ? (state.boundKeys ?? state.talkKeys) : ['R', 'B'],
      })
    : displayChannels({ mode: 'demo' });

  let transmitChannel: ChannelIndex | null = null;
  if (liveMode) {
    const sending = session?.sending ?? -1;
    if (sending >= 0 && sending <= 2) transmitChannel = sending as ChannelIndex;
  } else {
    const route = previewRoute(state);
    transmitChannel = route === 'radio' ? 1 : route === 'all' ? 2 : null;
  }
  const transmitting = transmitChannel !== null && !state.mute && !state.deaf;
  const transmittingOn = (i: ChannelIndex) => transmitting && transmitChannel === i;

  // A speaker with no seat name cannot be shown, so it counts nowhere.
  const speakers = (i: ChannelIndex): string[] =>
    (session?.speakers[i] ?? []).filter((name): name is string => name !== null);
  const firstSpeakingChannel = liveMode
    ? CHANNEL_INDEXES.findIndex((i) => speakers(i).length > 0)
    : -1;
  const incoming = liveMode ? firstSpeakingChannel >= 0 : demoRadioAudible(state);

  const nameOf = (seat: SeatId): string => {
    if (state.needsInvitation !== true) return SEAT_NAMES[seat];
    if (seat === state.seat) return state.displayName.trim() || 'You';
    return session?.aliases?.[seat] ?? `Player ${seat + 1}`;
  };

  const speakerNames = (i: ChannelIndex): string => {
    if (transmittingOn(i)) return 'You';
    if (liveMode) return speakers(i).join(', ');
    return i === 1 && incoming ? 'Nova' : '';
  };

  const speakerLabel = (i: ChannelIndex): string => {
    if (transmittingOn(i)) return 'You';
    if (state.needsInvitation !== true) return speakerNames(i);
    return speakers(i)
      .map((name) => SEAT_NAMES.indexOf(name as SeatName))
      .filter((seat) => seat >= 0)
      .map(nameOf)
      .join(', ');
  };

  const unseated = session?.unseated ?? [0, 0, 0];
  const unknownListenerLines = CHANNEL_INDEXES.filter((i) => unseated[i] > 0).map((i) =>
    unknownListeners(unseated[i], channels[i].name),
  );

  return {
    desktopMode,
    liveMode,
    live: state.status === 'Live',
    joining: state.status === 'Joining',
    statusLabel:
      state.status === 'Live' && state.sessionState?.reconnecting ? 'Reconnecting…' : state.status,
    channels,
    transmitChannel,
    transmitting,
    incoming,
    firstSpeakingChannel,
    unknownListeners: unknownListenerLines,
    nameOf,
    speakerNames,
    speakerLabel,
    channelActive: (i) => speakerNames(i) !== '',
    channelShown: (i) => !liveMode || grants[i] !== null,
    talkAllowed: (i) => !liveMode || grants[i]?.publish === true,
  };
}
