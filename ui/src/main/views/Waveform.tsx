// The waveform: 154 bars, flat at rest; active, each bar stands at its shape height and pulses.
import { WAVE } from './readouts';

// The style sheet draws every bar 2px high at rest and var(--h) high inside `.wave.on`.
export function Waveform({ active }: { active: boolean }) {
  return (
    <div class={active ? 'wave on' : 'wave'} aria-hidden="true">
      {WAVE.map(({ height, delay }, n) => (
        <span key={n} style={{ '--h': `${height}%`, animationDelay: `${delay}s` }} />
      ))}
    </div>
  );
}
