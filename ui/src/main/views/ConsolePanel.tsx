// The Console view's main panel: the selected channel, who speaks on it, and its members.
import { AudioLines } from 'lucide-preact';
import { SEAT_NAMES, type ChannelIndex, type SeatId } from '../../session/seats';
import type { Model } from '../model';
import { LevelRow } from './LevelRow';
import { CuesToggle } from './CuesToggle';
import { ListenToggle } from './ListenToggle';
import { Portrait } from './Portrait';
import { speakingIn, transmittingOn } from './readouts';
import { Waveform } from './Waveform';

export function ConsolePanel({ model }: { model: Model }) {
  const { state, derived } = model;
  const channel = state.selectedChannel;
  const { name, key, members } = derived.channels[channel];
  return (
    <section class="panel">
      <div class="heading">
        <h1>{name}</h1>
        <div class="toggles">
          <ListenToggle model={model} channel={channel} />
          <CuesToggle model={model} channel={channel} />
        </div>
      </div>
      <div class="meta">
        <kbd>{key}</kbd>
        <span>{`${members.length} members`}</span>
        {state.priority === channel && <span>Priority</span>}
      </div>
      <Waveform active={derived.channelActive(channel)} />
      <div class="status">
        <StatusText model={model} channel={channel} />
        <LevelRow model={model} entry={channel} />
      </div>
      <h2>{`Members (${members.length})`}</h2>
      {members.map((seat) => (
        <MemberRow key={seat} model={model} seat={seat} channel={channel} />
      ))}
    </section>
  );
}

function StatusText({ model, channel }: { model: Model; channel: ChannelIndex }) {
  const { derived } = model;
  if (!derived.channelActive(channel)) return <p aria-live="polite">No one speaking</p>;
  return (
    <p aria-live="polite">
      <span class="dot" />
      {transmittingOn(model, channel)
        ? 'Transmitting · You'
        : `${derived.speakerLabel(channel)} speaking`}
    </p>
  );
}

interface MemberRowProps {
  model: Model;
  seat: SeatId;
  channel: ChannelIndex;
}

function MemberRow({ model, seat, channel }: MemberRowProps) {
  const own = seat === model.state.seat;
  return (
    <div class="member">
      <Portrait model={model} seat={seat} />
      <b>{own ? `${model.derived.nameOf(seat)} (you)` : model.derived.nameOf(seat)}</b>
      {speakingIn(model, seat, channel) && <AudioLines class="orange" />}
      {own && <small>Mic input</small>}
      <LevelRow model={model} entry={SEAT_NAMES[seat]} />
    </div>
  );
}
