// What the controller hands to the views: its state, the values derived from it, and its operations.
// The views draw only from this and call only these operations; they keep no state of their own.
import type { Channel, ChannelIndex, SeatId } from '../session/seats';
import type { SeatAccess } from '../session/invitation';
import type { Disabled, HeldKeys, Levels, Pan } from '../session/settings';
import type { SoundChoices } from './storage';
import type { SessionState } from '../voice/types';

export type Status = 'Offline' | 'Joining' | 'Live';
export type View = 'Console' | 'Mixer' | 'Compact';

export interface ControllerState {
  readonly needsInvitation: boolean | undefined;
  readonly access: SeatAccess | null;
  readonly hostCodes: readonly string[] | null;
  readonly displayName: string;
  readonly devices: readonly [string, string];
  readonly seat: SeatId;
  readonly status: Status;
  readonly alert: string;
  readonly sessionState: SessionState | null;
  readonly talkKeys: readonly [string, string];
  /** The triggers the desktop bound for the talk keys while live, where it chose them. */
  readonly boundKeys: readonly [string, string] | null;
  readonly mouseTalk: boolean;
  readonly view: View;
  readonly selectedChannel: ChannelIndex;
  readonly held: HeldKeys;
  readonly mute: boolean;
  readonly deaf: boolean;
  readonly levels: Levels;
  readonly disabled: Disabled;
  readonly pan: readonly [Pan, Pan, Pan];
  readonly priority: ChannelIndex | null;
  /** Whether the Compact view keeps the desktop window above other windows. */
  readonly pinned: boolean;
  /** An invitation a launch brought while a session runs: the window asks before leaving it. */
  readonly asking: string | null;
  /** The latest invitation a launch brought, for the lobby to review; `serial` counts them. */
  readonly opened: { readonly code: string; readonly serial: number } | null;
  /** The release tail and radio cues apply at once, the suppression from the next join. */
  readonly sound: SoundChoices;
}

export interface Derived {
  readonly desktopMode: boolean;
  readonly liveMode: boolean;
  readonly live: boolean;
  readonly joining: boolean;
  /** The join status as the join bar shows it: "Reconnecting…" while a live room recovers. */
  readonly statusLabel: string;
  readonly channels: readonly [Channel, Channel, Channel];
  readonly transmitChannel: ChannelIndex | null;
  readonly transmitting: boolean;
  readonly incoming: boolean;
  readonly firstSpeakingChannel: number;
  /** One line for each room with participants that map to no seat, in channel order. */
  readonly unknownListeners: readonly string[];
  nameOf(seat: SeatId): string;
  speakerNames(channel: ChannelIndex): string;
  speakerLabel(channel: ChannelIndex): string;
  channelActive(channel: ChannelIndex): boolean;
  /** Whether the seat's grant slot for the channel exists (always true in demo mode). */
  channelShown(channel: ChannelIndex): boolean;
  /** Whether the seat may talk on the channel with a talk button (always true in demo mode). */
  talkAllowed(channel: 1 | 2): boolean;
}

export interface Operations {
  join(): void;
  leave(message?: string): void;
  press(source: string, channel: 1 | 2): void;
  release(source: string): void;
  clearHeld(): void;
  selectAccess(access: SeatAccess | null): void;
  saveCodes(codes: readonly string[] | null): void;
  chooseSeat(seat: SeatId): void;
  setTalkKey(index: 0 | 1, text: string): void;
  setPinned(pinned: boolean): void;
  /** Answers the question about a brought invitation: leave and review it, or stay. */
  answerInvitation(leave: boolean): void;
  /** Changes one sound choice and remembers them all. */
  setSound<K extends keyof SoundChoices>(key: K, value: SoundChoices[K]): void;
  set<K extends SettableKey>(key: K, value: ControllerState[K]): void;
}

export type SettableKey =
  | 'view'
  | 'selectedChannel'
  | 'displayName'
  | 'devices'
  | 'mouseTalk'
  | 'mute'
  | 'deaf'
  | 'levels'
  | 'disabled'
  | 'pan'
  | 'priority';

export interface Model {
  readonly state: ControllerState;
  readonly derived: Derived;
  readonly ops: Operations;
}
