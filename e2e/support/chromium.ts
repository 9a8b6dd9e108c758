import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer, { type Browser } from 'puppeteer-core';

export const isRoot = () => process.getuid?.() === 0;

/** Debian's Chromium as found on PATH; tests never download a browser. */
export function chromiumPath(): string {
  try {
    return execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium is not on PATH: run ./test, which installs it');
  }
}

export interface LaunchOptions {
  /** Fake microphone and camera, with the permission prompt answered yes. */
  fakeMedia?: boolean;
  args?: string[];
  /** Extra environment for the browser's processes. */
  env?: Record<string, string>;
  /** Let the pages be heard: puppeteer mutes a headless browser's output otherwise. */
  audible?: boolean;
}

/** A headless Chromium with its own fresh profile, removed again on close. */
export async function launchChromium(options: LaunchOptions = {}): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'halvane-chromium-'));
  const args = [
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    '--disable-sync',
    '--disable-gpu',
    '--disable-quic',
    '--autoplay-policy=no-user-gesture-required',
    ...(isRoot() ? ['--no-sandbox'] : []),
    ...(options.fakeMedia
      ? ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream']
      : []),
    ...(options.args ?? []),
  ];
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    userDataDir: profile,
    args,
    ...(options.env ? { env: { ...process.env, ...options.env } } : {}),
    ...(options.audible ? { ignoreDefaultArgs: ['--mute-audio'] } : {}),
  });
  // The profile goes once the browser process has exited and stopped writing to it.
  browser.process()?.once('exit', () =>
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }),
  );
  return browser;
}
