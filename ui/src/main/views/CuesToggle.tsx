// Whether Shared Radio or All Players plays radio cues; the squad channel has none.
import { RadioTower } from 'lucide-preact';
import type { ChannelIndex } from '../../session/seats';
import type { Model } from '../model';

interface CuesToggleProps {
  model: Model;
  channel: ChannelIndex;
  /** The strips have room for the icon alone; its name stays for assistive technology. */
  iconOnly?: boolean;
}

export function CuesToggle({ model, channel, iconOnly = false }: CuesToggleProps) {
  const { state, ops } = model;
  if (channel === 0) return null;
  const on = state.sound.cues[channel];
  return (
    <button
      type="button"
      class="cues"
      aria-pressed={on}
      aria-label={iconOnly ? 'Radio cues' : undefined}
      title="Clicks when your talk key opens and closes the air; a squelch when others start and stop"
      onClick={() => ops.setSound('cues', { ...state.sound.cues, [channel]: !on })}
    >
      <RadioTower />
      {!iconOnly && 'Radio cues'}
    </button>
  );
}
