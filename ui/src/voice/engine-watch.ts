// The audio engine stopping under a session. A failed gate processor leaves the player silent with
// `sending` frozen; a context that stops running freezes the audio clock, so speaking holds never
// lapse and ducking never ends. Either must end the session rather than leave it looking live.

/**
 * Calls `stopped` when the context leaves the running state for good: closed by the runtime, or
 * stopped and not brought back by one resume (a window may suspend its audio and resume it itself).
 */
export function watchContext(ctx: AudioContext, stopped: () => void): void {
  let resuming = false;
  ctx.onstatechange = () => {
    if (ctx.state === 'running' || resuming) return;
    if (ctx.state === 'closed') {
      stopped();
      return;
    }
    resuming = true;
    ctx.resume().then(() => {
      resuming = false;
      if (ctx.state !== 'running') stopped();
    }, stopped);
  };
}

/** Calls `stopped` when the gate's processor throws: from then on it renders nothing. */
export function watchGate(gate: AudioWorkletNode, stopped: () => void): void {
  gate.onprocessorerror = stopped;
}
