// Fakes keys and pointer buttons on the test's X display through build/host/input/xtest-tool, which
// is also the other application: it can own the focused window and hold key grabs while it runs.
//
//   const x = await startXTest();
//   await x.send('focus');
//   const sentAt = await x.send('key-down F7'); // wall-clock ms just before the request went out
//   await x.close();
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { BUILD } from './paths';

export const XTEST_TOOL = join(BUILD, 'host/input/xtest-tool');

export interface XTest {
  /** Runs one command; resolves with the wall-clock time (ms) at which it was sent. */
  send(command: string): Promise<number>;
  /** Runs a command that answers a value, such as "sleep-loop 10 60"; resolves with the value. */
  measure(command: string): Promise<number>;
  /** Ends the tool, which releases its window and grabs. */
  close(): Promise<void>;
}

export async function startXTest(): Promise<XTest> {
  if (!process.env.DISPLAY) throw new Error('DISPLAY is not set: run under scripts/xvfb');
  const child = spawn(XTEST_TOOL, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => (errors += chunk));
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const waiting: { resolve(words: number[]): void; reject(error: Error): void; command: string }[] =
    [];
  child.once('error', (error) => {
    errors += `${error.message} (build it: cmake --build build --target xtest-tool)\n`;
  });
  void exited.then(() => {
    for (const w of waiting.splice(0))
      w.reject(new Error(`xtest-tool ended during "${w.command}": ${errors}`));
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    const next = waiting.shift();
    if (!next) return;
    if (line.startsWith('ok ')) next.resolve(line.slice(3).split(' ').map(Number));
    else next.reject(new Error(`xtest-tool "${next.command}": ${line}`));
  });
  const run = (command: string) =>
    new Promise<number[]>((resolve, reject) => {
      if (child.exitCode !== null || !child.stdin.writable) {
        reject(new Error(`xtest-tool is not running: ${errors}`));
        return;
      }
      waiting.push({ resolve, reject, command });
      child.stdin.write(`${command}\n`);
    });
  return {
    send: async (command) => (await run(command))[0]!,
    async measure(command) {
      const value = (await run(command))[1];
      if (value === undefined) throw new Error(`xtest-tool "${command}" answered no value`);
      return value;
    },
    async close() {
      child.stdin.end();
      await exited;
    },
  };
}
