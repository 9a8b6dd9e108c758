// The join bar of the live modes: mode and status, who joins, the leaders' talk keys, join or leave.
import type { VNode } from 'preact';
import { SEAT_NAMES, seatOptionLabel } from '../../session/seats';
import { TAIL_CHOICES, type Tail } from '../../session/settings';
import type { Model } from '../model';

export const SHORTCUTS = [
  'Ctrl+Shift+R',
  'Ctrl+Shift+B',
  'F6',
  'F7',
  'F8',
  'F9',
  'F10',
  'F11',
  'F12',
] as const;

interface JoinBarProps {
  model: Model;
  devicePicker?: VNode;
}

export function JoinBar({ model, devicePicker }: JoinBarProps) {
  const { state, derived } = model;
  const busy = derived.joining || derived.live;
  const leader = state.seat < 2;
  return (
    <div class="join">
      <span>{`${derived.desktopMode ? 'Desktop' : 'Browser'} · ${derived.statusLabel}`}</span>
      {state.needsInvitation ? (
        <>
          <DisplayName model={model} />
          {!busy && devicePicker}
        </>
      ) : (
        <PlayerList model={model} />
      )}
      {derived.desktopMode && leader && !derived.live && <ShortcutBoxes model={model} />}
      {derived.desktopMode && leader && <MouseOption model={model} />}
      {leader && <TailChoice model={model} />}
      <JoinButton model={model} />
      {state.alert && <p role="alert">{state.alert}</p>}
    </div>
  );
}

function DisplayName({ model }: { model: Model }) {
  const { state, derived, ops } = model;
  return (
    <input
      type="text"
      aria-label="Display name"
      placeholder="Display name"
      maxLength={24}
      value={state.displayName}
      disabled={derived.joining || derived.live}
      onInput={(event) => ops.set('displayName', event.currentTarget.value)}
    />
  );
}

function PlayerList({ model }: { model: Model }) {
  const { state, derived, ops } = model;
  return (
    <select
      aria-label="Player"
      value={state.seat}
      disabled={derived.joining || derived.live}
      onChange={(event) => ops.chooseSeat(Number(event.currentTarget.value))}
    >
      {SEAT_NAMES.map((_, seat) => (
        <option key={seat} value={seat}>
          {seatOptionLabel(seat)}
        </option>
      ))}
    </select>
  );
}

function ShortcutBoxes({ model }: { model: Model }) {
  const { state, derived, ops } = model;
  const box = (index: 0 | 1, label: string) => (
    <label>
      {label}
      <select
        value={state.talkKeys[index]}
        disabled={derived.joining}
        onChange={(event) => ops.setTalkKey(index, event.currentTarget.value)}
      >
        {SHORTCUTS.map((text) => (
          <option key={text} value={text}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <>
      {box(0, 'Radio')}
      {box(1, 'All')}
    </>
  );
}

/** How long a released talk key keeps the air; it applies at once, also while live. */
function TailChoice({ model }: { model: Model }) {
  const { state, ops } = model;
  return (
    <label title="Keeps the air open briefly after a talk key is released, so the last word goes out">
      Release tail
      <select
        value={String(state.sound.tail)}
        onChange={(event) => ops.setSound('tail', Number(event.currentTarget.value) as Tail)}
      >
        {TAIL_CHOICES.map((ms) => (
          <option key={ms} value={ms}>
            {ms === 0 ? 'Off' : `${ms} ms`}
          </option>
        ))}
      </select>
    </label>
  );
}

function MouseOption({ model }: { model: Model }) {
  const { state, derived, ops } = model;
  return (
    <label>
      <input
        type="checkbox"
        checked={state.mouseTalk}
        disabled={derived.joining || derived.live}
        onChange={(event) => ops.set('mouseTalk', event.currentTarget.checked)}
      />
      Mouse 4/5
    </label>
  );
}

function JoinButton({ model }: { model: Model }) {
  const { state, ops } = model;
  if (state.status === 'Offline') {
    return (
      <button type="button" onClick={() => ops.join()}>
        Join with mic
      </button>
    );
  }
  return (
    <button type="button" onClick={() => ops.leave()}>
      {state.status === 'Joining' ? 'Cancel' : 'Leave'}
    </button>
  );
}
