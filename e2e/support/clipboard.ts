// The X display's selections as another application sees them, read with xclip (installed by
// scripts/setup): CLIPBOARD, where a copy goes, and PRIMARY, which a middle click pastes.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

export type Selection = 'clipboard' | 'primary';

/** The selection's data in `target` (its text by default), or null while no client owns it. */
export async function readSelection(selection: Selection, target?: string): Promise<string | null> {
  try {
    const { stdout } = await run(
      'xclip',
      ['-selection', selection, ...(target ? ['-t', target] : []), '-o'],
      { encoding: 'utf8', timeout: 5000 },
    );
    return stdout;
  } catch (error) {
    if (String(error).includes('not available')) return null;
    throw new Error(`xclip failed (installed by scripts/setup): ${String(error)}`);
  }
}

/** Another application holding `text` in the selection, until stop() ends it by its process id. */
export async function holdSelection(
  selection: Selection,
  text: string,
): Promise<{ stop(): Promise<void> }> {
  // -quiet keeps xclip in the foreground, serving the selection until it is stopped.
  const child = spawn('xclip', ['-selection', selection, '-quiet', '-i'], {
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  const ended = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  child.stdin.end(text);
  const end = Date.now() + 5000;
  while ((await readSelection(selection)) !== text) {
    if (Date.now() > end) throw new Error(`xclip did not take the ${selection} selection`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return {
    async stop() {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid!, 'SIGTERM');
      await ended;
    },
  };
}

/** The clipboard's text now, or null while no client owns the clipboard. */
export const readClipboard = () => readSelection('clipboard');

/** The types the clipboard's owner offers its data in, or none while no client owns it. */
export async function clipboardTargets(): Promise<string[]> {
  return (await readSelection('clipboard', 'TARGETS'))?.split('\n').filter(Boolean) ?? [];
}

/** Waits until the clipboard holds a text other than `previous`, and gives it. */
export async function nextClipboard(previous: string | null, ms = 10_000): Promise<string> {
  const end = Date.now() + ms;
  for (;;) {
    const text = await readClipboard();
    if (text !== null && text !== previous) return text;
    if (Date.now() > end) throw new Error(`the clipboard still holds ${JSON.stringify(text)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
