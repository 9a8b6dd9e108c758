// The side column: the session block; in the Console view also the channel list and "Now on air".
import { ArrowDownLeft, ArrowUpRight, AudioLines, User } from 'lucide-preact';
import type { ChannelIndex } from '../../session/seats';
import type { Model } from '../model';
import { ChannelIcon } from './icons';
import { shownChannels } from './readouts';

export function SideColumn({ model }: { model: Model }) {
  const consoleView = model.state.view === 'Console';
  return (
    <aside class="side">
      <SessionBlock model={model} />
      {consoleView && <ChannelList model={model} />}
      {consoleView && <OnAir model={model} />}
    </aside>
  );
}

function SessionBlock({ model }: { model: Model }) {
  const { derived } = model;
  // Everybody sits in All Players, so its member count is the number connected.
  const connected = derived.liveMode ? derived.channels[2].members.length : 8;
  return (
    <div class="session">
      <b>Derevu Vudev</b>
      <span>
        <span class="dot" />
        {`${connected} connected`}
      </span>
    </div>
  );
}

function ChannelList({ model }: { model: Model }) {
  return (
    <>
      <h2>Voice channels</h2>
      {shownChannels(model).map((i) => (
        <ChannelButton key={i} model={model} channel={i} />
      ))}
    </>
  );
}

function ChannelButton({ model, channel }: { model: Model; channel: ChannelIndex }) {
  const { state, derived, ops } = model;
  const { name, key, icon, members } = derived.channels[channel];
  return (
    <button
      type="button"
      class="channel"
      aria-pressed={state.selectedChannel === channel}
      onClick={() => ops.set('selectedChannel', channel)}
    >
      <ChannelIcon icon={icon} />
      <span>
        {name}
        <small>{key}</small>
      </span>
      <code>
        {derived.channelActive(channel) ? <AudioLines class="orange" /> : <User />}
        {members.length}
      </code>
    </button>
  );
}

function OnAir({ model }: { model: Model }) {
  const { derived } = model;
  // The channel heard: the lowest one with a speaker when live; the demo's radio otherwise.
  const heard: ChannelIndex | null = derived.liveMode
    ? derived.firstSpeakingChannel >= 0
      ? (derived.firstSpeakingChannel as ChannelIndex)
      : null
    : 1;
  let who = 'Quiet';
  let where = 'No incoming audio';
  if (derived.transmitting && derived.transmitChannel !== null) {
    who = 'You';
    where = derived.channels[derived.transmitChannel].name;
  } else if (derived.incoming && heard !== null) {
    who = derived.speakerLabel(heard);
    where = derived.channels[heard].name;
  }
  return (
    <div class="signal">
      <h2>Now on air</h2>
      <p>
        {derived.transmitting ? <ArrowUpRight class="orange" /> : <ArrowDownLeft class="orange" />}
        {who}
      </p>
      <small>{where}</small>
    </div>
  );
}
