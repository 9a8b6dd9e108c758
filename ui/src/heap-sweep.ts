// Collects the page's garbage at a steady pace where the engine lets the page ask for it. The
// desktop window's current engine never starts a full collection by itself: the animations each
// word starts in the waveform, and whatever the voice library drops, would stay in the renderer
// for the whole evening. The host exposes the engine's collector as `gc` for this; a browser
// does not, and collects by itself.

/** Between two sweeps: what piles up meanwhile stays a few tens of MB. */
export const SWEEP_EVERY_MS = 10_000;

/** Sweeps for as long as the page lives; nothing where the page has no `gc`. */
export function sweepHeap(): void {
  const collect = (globalThis as { gc?: unknown }).gc;
  if (typeof collect === 'function') setInterval(() => collect(), SWEEP_EVERY_MS);
}

/** The same sweep as script text, for a worker to run after its own script. */
export const WORKER_SWEEP = `\n;if (typeof gc === 'function') setInterval(() => gc(), ${SWEEP_EVERY_MS});\n`;
