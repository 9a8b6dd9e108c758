// The channel strips of the Mixer and Compact views.
import type { ChannelIndex } from '../../session/seats';
import type { Pan } from '../../session/settings';
import type { Model } from '../model';
import { ChannelIcon } from './icons';
import { LevelRow } from './LevelRow';
import { CuesToggle } from './CuesToggle';
import { ListenToggle } from './ListenToggle';
import { meterFill, shownChannels } from './readouts';
import { Waveform } from './Waveform';

export function Strips({ model }: { model: Model }) {
  return (
    <div class="strips">
      {shownChannels(model).map((i) => (
        <Strip key={i} model={model} channel={i} />
      ))}
    </div>
  );
}

function Strip({ model, channel }: { model: Model; channel: ChannelIndex }) {
  const { state, derived } = model;
  const { name, key, icon } = derived.channels[channel];
  const mixer = state.view === 'Mixer';
  const active = derived.channelActive(channel);
  return (
    <div class={active ? 'strip current' : 'strip'}>
      <div class="heading">
        <ChannelIcon icon={icon} />
        <b>{name}</b>
        <kbd>{key}</kbd>
      </div>
      <div class="stripstatus">
        <div class="toggles">
          <ListenToggle model={model} channel={channel} />
          <CuesToggle model={model} channel={channel} iconOnly />
        </div>
        <span>
          {derived.speakerNames(channel) ? `${derived.speakerLabel(channel)} speaking` : 'Quiet'}
        </span>
      </div>
      {!mixer && <Waveform active={active} />}
      <div class="fader">
        <LevelRow model={model} entry={channel} vertical={mixer} />
        {mixer && <Meter model={model} channel={channel} />}
      </div>
      {mixer && <PanRow model={model} channel={channel} />}
      {mixer && <PriorityButton model={model} channel={channel} />}
    </div>
  );
}

function Meter({ model, channel }: { model: Model; channel: ChannelIndex }) {
  const [left, right] = meterFill(model, channel);
  return (
    <div class="meter" aria-hidden="true">
      <span style={{ '--peak': `${left}%` }} />
      <span style={{ '--peak': `${right}%` }} />
    </div>
  );
}

const PANS: readonly Pan[] = ['Left', 'Both', 'Right'];

function PanRow({ model, channel }: { model: Model; channel: ChannelIndex }) {
  const { state, ops } = model;
  const choose = (pan: Pan) => {
    const next: [Pan, Pan, Pan] = [...state.pan];
    next[channel] = pan;
    ops.set('pan', next);
  };
  return (
    <div class="pan">
      {PANS.map((pan) => (
        <button
          type="button"
          key={pan}
          aria-pressed={state.pan[channel] === pan}
          onClick={() => choose(pan)}
        >
          {pan}
        </button>
      ))}
    </div>
  );
}

function PriorityButton({ model, channel }: { model: Model; channel: ChannelIndex }) {
  const { state, ops } = model;
  const on = state.priority === channel;
  return (
    <button
      type="button"
      class="priority"
      aria-pressed={on}
      onClick={() => ops.set('priority', on ? null : channel)}
    >
      {on ? 'Priority on' : 'Set priority'}
    </button>
  );
}
