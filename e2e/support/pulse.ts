// A private PulseAudio server, as on a desktop: one null sink per listener, whose monitor is
// that listener's microphone, so everything the listener plays comes back into its capture.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep } from './wait';

export interface Pulse {
  /** The environment that puts a process's default output on `sink` and its microphone on its monitor. */
  loop(sink: string): Record<string, string>;
  stop(): Promise<void>;
}

export async function startPulse(sinks: readonly string[]): Promise<Pulse> {
  const dir = mkdtempSync(join(tmpdir(), 'halvane-pulse-'));
  const socket = join(dir, 'native');
  writeFileSync(
    join(dir, 'default.pa'),
    [
      `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      ...sinks.flatMap((sink) => [
        `load-module module-null-sink sink_name=${sink} rate=48000`,
        // Browsers list no monitor as a microphone; a plain source over the monitor they do.
        `load-module module-remap-source master=${sink}.monitor source_name=${sink}-mic`,
      ]),
      '',
    ].join('\n'),
  );
  const child: ChildProcess = spawn(
    'pulseaudio',
    ['-n', '-F', join(dir, 'default.pa'), '--daemonize=no', '--exit-idle-time=-1'].concat([
      '--use-pid-file=no',
      '--disable-shm=yes',
      '--log-target=stderr',
    ]),
    { env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir }, stdio: 'ignore' },
  );
  let missing = false;
  child.once('error', () => (missing = true));
  const exited = new Promise<void>((resolve) => child.once('close', () => resolve()));
  for (let waited = 0; !existsSync(socket); waited += 50) {
    if (missing || child.exitCode !== null || waited > 10_000) {
      rmSync(dir, { recursive: true, force: true });
      throw new Error('pulseaudio did not start: install it with apt-get install pulseaudio');
    }
    await sleep(50);
  }
  return {
    loop: (sink) => ({
      PULSE_SERVER: `unix:${socket}`,
      PULSE_SINK: sink,
      PULSE_SOURCE: `${sink}-mic`,
    }),
    async stop() {
      if (child.exitCode === null && child.pid !== undefined) process.kill(child.pid, 'SIGTERM');
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
