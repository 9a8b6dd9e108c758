// The footer: the player's own seat with mute and deafen, the route status and the talk buttons.
import { HeadphoneOff, Headphones, Mic, MicOff } from 'lucide-preact';
import type { Model } from '../model';
import { IconButton } from './icons';
import { Portrait } from './Portrait';
import { routeStatus } from './readouts';
import { TalkButton } from './TalkButton';

export function Footer({ model }: { model: Model }) {
  const { derived } = model;
  return (
    <footer>
      <OwnSeat model={model} />
      <p role="status" class={derived.transmitting ? 'route tx' : 'route'}>
        {routeStatus(model)}
      </p>
      <div class="keys">
        {derived.talkAllowed(1) && <TalkButton model={model} channel={1} />}
        {derived.talkAllowed(2) && <TalkButton model={model} channel={2} />}
      </div>
    </footer>
  );
}

function OwnSeat({ model }: { model: Model }) {
  const { state, derived, ops } = model;
  const { mute, deaf } = state;
  return (
    <div class="self">
      <Portrait model={model} seat={state.seat} />
      <b>{derived.nameOf(state.seat)}</b>
      <IconButton
        label={mute ? 'Unmute mic' : 'Mute mic'}
        pressed={mute || deaf}
        disabled={deaf}
        onClick={() => {
          ops.clearHeld();
          ops.set('mute', !mute);
        }}
      >
        {mute || deaf ? <MicOff /> : <Mic />}
      </IconButton>
      <IconButton
        label={deaf ? 'Undeafen' : 'Deafen'}
        pressed={deaf}
        onClick={() => {
          ops.clearHeld();
          ops.set('deaf', !deaf);
        }}
      >
        {deaf ? <HeadphoneOff /> : <Headphones />}
      </IconButton>
    </div>
  );
}
