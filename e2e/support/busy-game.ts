// A stand-in game that takes the processor: stress-ng keeps the first of this run's cores busy at
// normal priority, as a game's threads would, while this test process and everything it runs (the
// lab) move to the other cores. Halvane windows are put on the game's cores by the caller
// (startDesktop's `cores`), so that they fight the game and nothing else.
//
//   const game = await startBusyGame(2);   // see busyGameUnavailable first
//   const ivo = await startDesktop({ cores: game.cores });
//   await game.stop();
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { pinTree } from './process-tree';

export interface BusyGame {
  /** The game's cores, a taskset list such as "0,1". */
  readonly cores: string;
  /** The cores left to everything else. */
  readonly others: string;
  stop(): Promise<void>;
}

/** Expands a kernel CPU list such as "0-3,8,10-11". */
export function expandCpuList(list: string): number[] {
  return list
    .trim()
    .split(',')
    .flatMap((part) => {
      const [first, last = first] = part.split('-').map(Number);
      return Array.from({ length: last - first + 1 }, (_, i) => first + i);
    });
}

/**
 * The cores this run was given (all of the machine's unless a caller pinned it with taskset), read
 * once and kept in the environment: a game started earlier in this process has narrowed them since.
 */
function runCores(): number[] {
  process.env.HALVANE_RUN_CORES ??= readFileSync('/proc/self/status', 'utf8').match(
    /^Cpus_allowed_list:\s*(\S+)$/m,
  )![1];
  return expandCpuList(process.env.HALVANE_RUN_CORES);
}

/** Why this run cannot hold a game beside the lab and the tests, or null when it can. */
export function busyGameUnavailable(): string | null {
  const cores = runCores().length;
  return cores < 4
    ? `the evening beside a busy game needs four cores or more: this run has ${cores}`
    : null;
}

/** Holds the run's first `held` cores; `held` of -1 holds all cores but one. */
export async function startBusyGame(held: number): Promise<BusyGame> {
  const all = runCores();
  const n = held < 0 ? all.length - 1 : held;
  if (n < 1 || n >= all.length) throw new Error(`cannot hold ${n} of ${all.length} cores`);
  const cores = all.slice(0, n).join(',');
  const others = all.slice(n).join(',');
  // Every thread of this process and of what it has started (the lab), so that what it starts
  // from now on runs there too.
  pinTree(process.pid, others);
  const child = spawn(
    'stress-ng',
    ['--quiet', '--cpu', String(n), '--taskset', cores, '--timeout', '0'],
    {
      stdio: 'ignore',
    },
  );
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  await new Promise<void>((resolve, reject) => {
    child.once('spawn', resolve);
    child.once('error', (error) =>
      reject(new Error(`stress-ng did not start (${error.message}): run scripts/setup`)),
    );
  });
  const orphan = () => child.kill('SIGTERM');
  process.once('exit', orphan);
  return {
    cores,
    others,
    async stop() {
      process.removeListener('exit', orphan);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}
