// The run modes, fixed once when the document loads.
import type { Host } from '../host';
import { LAB_ORIGIN } from '../voice/lab';

export interface RunModes {
  /** The desktop host's command bridge is in the page. */
  readonly desktopMode: boolean;
  /** Voice is real: the desktop window, or the lab browser client; otherwise the demo. */
  readonly liveMode: boolean;
}

export function detectModes(host: Host | null): RunModes {
  const desktopMode = host !== null;
  return { desktopMode, liveMode: desktopMode || globalThis.location?.origin === LAB_ORIGIN };
}
