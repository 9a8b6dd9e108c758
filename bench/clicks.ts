// Pairing of a click train's stamps: each onset heard belongs to the last click made before it.

/** A heard onset belongs to the last click made before it, if that was this recent. */
export const PAIRING_MS = 400;

/** Milliseconds from each click to the onset heard for it. */
export function latencies(sent: number[], heard: number[]): number[] {
  return heard.flatMap((at) => {
    const click = sent.filter((s) => s <= at).at(-1);
    return click !== undefined && at - click < PAIRING_MS ? [at - click] : [];
  });
}

export function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
}
