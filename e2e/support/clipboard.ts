// The X display's clipboard as another application sees it, read with xclip (installed by
// scripts/setup).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

/** The clipboard's text now, or null while no client owns the clipboard. */
export async function readClipboard(): Promise<string | null> {
  try {
    const { stdout } = await run('xclip', ['-selection', 'clipboard', '-o'], {
      encoding: 'utf8',
      timeout: 5000,
    });
    return stdout;
  } catch (error) {
    if (String(error).includes('not available')) return null;
    throw new Error(`xclip failed (installed by scripts/setup): ${String(error)}`);
  }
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
