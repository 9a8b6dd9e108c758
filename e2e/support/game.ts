// The focused game of the talk-key tests: build/host/input/stand-in-game owns a window with the
// input focus and reports every key and focus event that window receives.
//
//   const game = await startGame({ grab: true }); // holds keyboard and pointer grabs too
//   ... fake keys ...
//   expect(await game.take()).toEqual(['KeyPress F6', 'KeyRelease F6']);
//   await game.close();
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { BUILD } from './paths';

export const GAME = join(BUILD, 'host/input/stand-in-game');

export interface Game {
  /** Every event line received since the last take, once the game has read all sent so far. */
  take(): Promise<string[]>;
  /** Takes the input focus back. */
  focus(): Promise<void>;
  close(): Promise<void>;
}

export async function startGame(options: { grab?: boolean } = {}): Promise<Game> {
  if (!process.env.DISPLAY) throw new Error('DISPLAY is not set: run under scripts/xvfb');
  const child = spawn(GAME, options.grab ? ['--grab'] : [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => (errors += chunk));
  child.once('error', (error) => (errors += `${error.message}\n`));
  const exited = new Promise<void>((resolve) => child.once('close', () => resolve()));
  let lines: string[] = [];
  const waiting: { line: string; resolve(): void }[] = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (waiting[0]?.line === line) waiting.shift()!.resolve();
    else lines.push(line);
  });
  const until = (line: string) =>
    Promise.race([
      new Promise<void>((resolve) => waiting.push({ line, resolve })),
      exited.then(() => {
        throw new Error(`stand-in-game ended before "${line}": ${errors}`);
      }),
    ]);
  await until('ready');
  return {
    async take() {
      const synced = until('synced');
      child.stdin.write('sync\n');
      await synced;
      const taken = lines;
      lines = [];
      return taken;
    },
    async focus() {
      const synced = until('synced');
      child.stdin.write('focus\nsync\n');
      await synced;
    },
    async close() {
      child.stdin.end();
      await exited;
    },
  };
}
