// A stand-in game that takes the processor: stress-ng keeps the first cores busy at normal
// priority, as a game's threads would, while this test process and whatever it starts later (the
// lab) move to the other cores. Halvane windows are put on the game's cores by the caller
// (startDesktop's `cores`), so that they fight the game and nothing else.
//
//   const game = await startBusyGame(2);   // null on a machine of fewer than four cores
//   const ivo = await startDesktop({ cores: game.cores });
//   await game.stop();
import { execFileSync, spawn } from 'node:child_process';
import { cpus } from 'node:os';

export interface BusyGame {
  /** The game's cores, a taskset list such as "0-1". */
  readonly cores: string;
  /** The cores left to everything else. */
  readonly others: string;
  stop(): Promise<void>;
}

/** Why this machine cannot hold a game beside the lab and the tests, or null when it can. */
export function busyGameUnavailable(): string | null {
  const cores = cpus().length;
  return cores < 4
    ? `the evening beside a busy game needs four cores or more: this machine has ${cores}`
    : null;
}

/** Holds cores 0 to `held` - 1; `held` of -1 holds all cores but one. */
export async function startBusyGame(held: number): Promise<BusyGame> {
  // The machine's cores, not those this process may use: an earlier game has narrowed those.
  const total = cpus().length;
  const n = held < 0 ? total - 1 : held;
  if (n < 1 || n >= total) throw new Error(`cannot hold ${n} of ${total} cores`);
  const cores = `0-${n - 1}`;
  const others = `${n}-${total - 1}`;
  // Every thread of this process, so that what it starts from now on runs there too.
  execFileSync('taskset', ['-a', '-p', '-c', others, String(process.pid)], { stdio: 'ignore' });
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
