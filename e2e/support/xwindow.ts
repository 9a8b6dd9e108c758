// Drives windows on the test's X display the way a person does through a window manager:
// xdotool and wmctrl for the requests, openbox as the window manager that carries them out.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

async function tool(name: string, args: string[]): Promise<string> {
  try {
    const { stdout } = await run(name, args, { encoding: 'utf8' });
    return stdout.trim();
  } catch (error) {
    throw new Error(
      `${name} ${args.join(' ')} failed (installed by scripts/setup): ${String(error)}`,
    );
  }
}

export const xdotool = (...args: string[]) => tool('xdotool', args);

export interface WindowManager {
  stop(): Promise<void>;
}

/**
 * Starts openbox on $DISPLAY, so size limits, minimising and closing behave as on a desktop.
 * Xvfb has no window manager of its own.
 */
export async function startWindowManager(): Promise<WindowManager> {
  const supporting = () => tool('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).catch(() => '');
  // A window manager that ran before on this display left its mark on the root window, and a new
  // one may well get the same window id: the mark goes first, so that only a new one counts.
  await tool('xprop', ['-root', '-remove', '_NET_SUPPORTING_WM_CHECK']);
  // Its log and state go to a folder of its own, not the user's home.
  const home = mkdtempSync(join(tmpdir(), 'halvane-openbox-'));
  const child = spawn('openbox', ['--sm-disable'], {
    env: {
      ...process.env,
      HOME: home,
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_DATA_HOME: join(home, 'data'),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let errors = '';
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => (errors += chunk));
  child.once('error', (error) => (errors += error.message));
  const exited = new Promise<void>((resolve) => child.once('close', () => resolve()));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
      process.kill(child.pid, 'SIGTERM');
    }
    if (child.pid !== undefined) await exited;
    rmSync(home, { recursive: true, force: true });
  };
  // Ready once it owns the screen and has put its own check window on the root.
  for (let i = 0; ; i++) {
    if (child.exitCode !== null || child.pid === undefined) {
      await stop();
      throw new Error(`openbox did not start (installed by scripts/setup): ${errors}`);
    }
    const now = await supporting();
    if (now.includes('window id')) break;
    if (i > 100) {
      await stop();
      throw new Error(`openbox did not take the screen: ${errors}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return { stop };
}

/** The visible top-level window of a process with the given title, waiting until it is mapped. */
export async function findWindow(pid: number, title: string): Promise<string> {
  for (let i = 0; i < 200; i++) {
    const found = await xdotool(
      'search',
      '--all',
      '--onlyvisible',
      '--pid',
      String(pid),
      '--name',
      `^${title}$`,
    ).catch(() => '');
    const ids = found.split('\n').filter(Boolean);
    if (ids.length === 1) return ids[0]!;
    if (ids.length > 1)
      throw new Error(`more than one visible "${title}" window: ${ids.join(', ')}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no visible "${title}" window of process ${pid}`);
}

export interface Size {
  width: number;
  height: number;
}

/** The window's inner size as the X server has it. */
export async function windowSize(window: string): Promise<Size> {
  const geometry = await xdotool('getwindowgeometry', window);
  const match = /Geometry: (\d+)x(\d+)/.exec(geometry);
  if (!match) throw new Error(`no geometry in: ${geometry}`);
  return { width: Number(match[1]), height: Number(match[2]) };
}

/** A window property as xprop prints it. */
export const windowProperty = (window: string, property: string) =>
  tool('xprop', ['-id', window, property]);

/** Asks the window manager to close the window, as its close button does (WM_DELETE_WINDOW). */
export const closeWindow = (window: string) => tool('wmctrl', ['-i', '-c', window]);

/** A window's pixels as the X server holds them: RGB, three bytes a pixel, row by row. */
export interface WindowImage {
  width: number;
  height: number;
  rgb: Uint8Array;
}

/**
 * What the window shows on the screen, read back from the X server with xwd (x11-apps): the
 * pixels a person sees, as against what the engine renders for a DevTools screenshot.
 */
export async function windowImage(window: string): Promise<WindowImage> {
  const { stdout } = await run('xwd', ['-silent', '-id', window], {
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  }).catch((error: unknown) => {
    throw new Error(`xwd -id ${window} failed (installed by scripts/setup): ${String(error)}`);
  });
  // The file header is 25 big-endian 32-bit fields, then the window's name up to header_size.
  const field = (index: number) => stdout.readUInt32BE(index * 4);
  const [headerSize, width, height, byteOrder] = [field(0), field(4), field(5), field(7)];
  const [bitsPerPixel, bytesPerLine, colours] = [field(11), field(12), field(19)];
  // Each channel's mask, and how far its lowest bit lies from the pixel's lowest.
  const channels = [field(14), field(15), field(16)].map((mask) => ({
    mask,
    shift: 31 - Math.clz32(mask & -mask),
  }));
  if (bitsPerPixel !== 32) throw new Error(`xwd wrote ${bitsPerPixel} bits a pixel, not 32`);
  const start = headerSize + colours * 12;
  const rgb = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = start + y * bytesPerLine + x * 4;
      const pixel = byteOrder === 0 ? stdout.readUInt32LE(at) : stdout.readUInt32BE(at);
      channels.forEach(({ mask, shift }, channel) => {
        rgb[(y * width + x) * 3 + channel] = (pixel & mask) >>> shift;
      });
    }
  }
  return { width, height, rgb };
}
