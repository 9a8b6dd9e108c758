// A slider row for one entry of the levels: a channel (by index) or a member (by seat name).
import { Mic, Volume2, VolumeX } from 'lucide-preact';
import { SEAT_NAMES, type ChannelIndex } from '../../session/seats';
import type { Model } from '../model';
import { IconButton } from './icons';
import { levelOf } from './readouts';

interface LevelRowProps {
  model: Model;
  /** A channel index, or the fixed seat name of a member (never a display name). */
  entry: ChannelIndex | string;
  vertical?: boolean;
}

export function LevelRow({ model, entry, vertical }: LevelRowProps) {
  const { state, derived, ops } = model;
  const value = levelOf(model, entry);
  const own = entry === SEAT_NAMES[state.seat];
  const channel = typeof entry === 'number';
  const label = own ? 'Mic input' : channel ? derived.channels[entry].name : entry;
  const off = own ? state.mute || state.deaf : Boolean(state.disabled[entry]) || state.deaf;
  return (
    <div class={vertical ? 'level vertical' : 'level'}>
      <LevelIcon model={model} entry={entry} own={own} off={off} />
      <input
        type="range"
        min={0}
        max={100}
        step={1}
        aria-label={`${label} level`}
        value={value}
        disabled={off}
        style={{ '--value': `${value}%` }}
        onInput={(event) =>
          ops.set('levels', {
            ...state.levels,
            [entry]: Math.round(Number(event.currentTarget.value)),
          })
        }
      />
      <code>{value}%</code>
    </div>
  );
}

interface LevelIconProps {
  model: Model;
  entry: ChannelIndex | string;
  own: boolean;
  off: boolean;
}

function LevelIcon({ model, entry, own, off }: LevelIconProps) {
  if (own) {
    return (
      <span title="Mic input">
        <Mic />
      </span>
    );
  }
  if (typeof entry === 'number') return <Volume2 />;
  const { state, ops } = model;
  const muted = Boolean(state.disabled[entry]);
  return (
    <IconButton
      label={`${muted ? 'Unmute' : 'Mute'} ${entry}`}
      pressed={muted}
      onClick={() => ops.set('disabled', { ...state.disabled, [entry]: !muted })}
    >
      {off ? <VolumeX /> : <Volume2 />}
    </IconButton>
  );
}
