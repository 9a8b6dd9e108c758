// Whether a channel is heard; the squad channel is always heard.
import { HeadphoneOff, Headphones, LockKeyhole } from 'lucide-preact';
import type { ChannelIndex } from '../../session/seats';
import type { Model } from '../model';

export function ListenToggle({ model, channel }: { model: Model; channel: ChannelIndex }) {
  const { state, derived, ops } = model;
  const off = Boolean(state.disabled[channel]);
  return (
    <button
      type="button"
      class="listen"
      disabled={channel === 0}
      aria-pressed={!off}
      onClick={() => ops.set('disabled', { ...state.disabled, [channel]: !off })}
    >
      {channel === 0 ? (
        <>
          <LockKeyhole />
          Required
        </>
      ) : off ? (
        <>
          <HeadphoneOff />
          Listen off
        </>
      ) : (
        <>
          <Headphones />
          {derived.liveMode && !derived.live ? 'Listen on' : 'Listening'}
        </>
      )}
    </button>
  );
}
