// Hold-to-talk on Shared Radio or All Players, by pointer or by Space/Enter while focused.
import type { Model } from '../model';
import { transmittingOn } from './readouts';

const isTalkKey = (event: KeyboardEvent) => event.key === ' ' || event.key === 'Enter';

// Inline so that holding never pans, zooms or selects, whatever the style sheet does.
const HOLD_STYLE = { touchAction: 'none', userSelect: 'none', WebkitUserSelect: 'none' };

export function TalkButton({ model, channel }: { model: Model; channel: 1 | 2 }) {
  const { state, derived, ops } = model;
  const { name, key } = derived.channels[channel];
  const focusSource = `focus${channel}`;
  const disabled = state.mute || state.deaf || (derived.liveMode && !derived.live);
  return (
    <button
      type="button"
      class={transmittingOn(model, channel) ? 'talk live' : 'talk'}
      disabled={disabled}
      aria-label={`Hold to talk to ${name}`}
      title={`Hold ${key}`}
      style={HOLD_STYLE}
      onPointerDown={(event) => {
        // Chromium delivers pointer events to disabled buttons too; a disabled button holds nothing.
        if (event.button !== 0 || disabled) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        ops.press(`p${event.pointerId}`, channel);
      }}
      onPointerUp={(event) => ops.release(`p${event.pointerId}`)}
      onLostPointerCapture={(event) => ops.release(`p${event.pointerId}`)}
      onPointerCancel={() => ops.clearHeld()}
      onKeyDown={(event) => {
        if (!isTalkKey(event) || disabled) return;
        event.preventDefault();
        ops.press(focusSource, channel);
      }}
      onKeyUp={(event) => {
        if (isTalkKey(event)) ops.release(focusSource);
      }}
      onBlur={() => ops.release(focusSource)}
    >
      <kbd>{key}</kbd>
      <span>{name}</span>
    </button>
  );
}
