// The desktop host's self-test: the host says whether it wants a run.
import { invoke } from '../host';

export async function nativeCheck(): Promise<void> {
  const answer = await invoke('diagnostic', { message: 'start' }).catch(() => false);
  if (answer !== true) return;
  await invoke('diagnostic', { message: 'failed self-test not available in this build' });
}
