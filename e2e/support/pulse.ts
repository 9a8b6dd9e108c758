// A private PulseAudio server, as on a desktop: one null sink per listener, whose monitor is
// that listener's microphone, so everything the listener plays comes back into its capture.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep } from './wait';

export interface Pulse {
  /** The environment that puts a process's default output on `sink` and its microphone on its monitor. */
  loop(sink: string): Record<string, string>;
  /** The loudness (RMS, full scale 1) of what plays on `sink` over the next `ms`, read from its monitor. */
  loudness(sink: string, ms: number): Promise<number>;
  stop(): Promise<void>;
}

export async function startPulse(sinks: readonly string[]): Promise<Pulse> {
  const dir = mkdtempSync(join(tmpdir(), 'halvane-pulse-'));
  const socket = join(dir, 'native');
  // Engines open their output at the server's rate, not the sink's: 48 kHz, the rate of the
  // voice session's audio context, so that nothing resamples on the way.
  mkdirSync(join(dir, '.config/pulse'), { recursive: true });
  writeFileSync(join(dir, '.config/pulse/daemon.conf'), 'default-sample-rate = 48000\n');
  writeFileSync(
    join(dir, 'default.pa'),
    [
      `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      ...sinks.flatMap((sink) => [
        // Named by its sink, as an engine lists outputs by their description.
        `load-module module-null-sink sink_name=${sink} rate=48000 sink_properties=device.description=${sink}`,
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
    loudness: (sink, ms) =>
      new Promise((resolve, reject) => {
        const record = spawn(
          'parec',
          [
            '--device',
            `${sink}.monitor`,
            '--raw',
            '--format=s16le',
            '--rate=48000',
            '--channels=1',
          ],
          {
            env: { ...process.env, PULSE_SERVER: `unix:${socket}` },
            stdio: ['ignore', 'pipe', 'pipe'],
          },
        );
        const chunks: Buffer[] = [];
        record.stdout.on('data', (chunk: Buffer) => chunks.push(chunk));
        record.once('error', reject);
        record.once('close', () => {
          const samples = Buffer.concat(chunks);
          let sum = 0;
          for (let i = 0; i + 1 < samples.length; i += 2)
            sum += (samples.readInt16LE(i) / 32768) ** 2;
          resolve(samples.length < 2 ? 0 : Math.sqrt(sum / (samples.length / 2)));
        });
        setTimeout(() => record.kill('SIGTERM'), ms);
      }),
    async stop() {
      if (child.exitCode === null && child.pid !== undefined) process.kill(child.pid, 'SIGTERM');
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
