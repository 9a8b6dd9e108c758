// Run: scripts/xvfb npx vitest run --config bench/vitest.config.ts sink-route
//
// What choosing the output through a media element would cost where the engine's audio context
// cannot choose one (Debian's Qt, Chromium 102): one page of the desktop host's engine
// (halvane-blank-page) plays a 5 ms burst at 1 kHz straight to its audio context's output and, at
// the same context time, a burst at 3 kHz through a MediaStreamAudioDestinationNode into an audio
// element (the element's setSinkId path), every 0.5 s. Both land on one PulseAudio null sink; its
// monitor is recorded, and each burst's onset is found by its frequency. Prints the element path's
// extra delay, p50 and p95, on each Qt runtime. Goal for using it: at most 10 ms.
import { spawn } from 'node:child_process';
import { it } from 'vitest';
import { startPulse } from '../e2e/support/pulse';
import { percentile } from './clicks';
import { startBlankPage } from './plain-voice';

const SINK = 'out';
const BURSTS = 40;
const RATE = 48000;

/** Power of `hz` in samples [from, from + n) (Goertzel). */
function power(x: Float32Array, from: number, n: number, hz: number): number {
  const k = 2 * Math.cos((2 * Math.PI * hz) / RATE);
  let s1 = 0;
  let s2 = 0;
  for (let i = from; i < from + n; i++) {
    const s = x[i]! + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

/** Sample index of each onset of `hz`: where its power first rises above a quarter of its peak after a quiet gap. */
function onsets(x: Float32Array, hz: number): number[] {
  const hop = 24;
  const n = 240;
  const levels: number[] = [];
  for (let i = 0; i + n < x.length; i += hop) levels.push(power(x, i, n, hz));
  const peak = Math.max(...levels);
  const found: number[] = [];
  let quietUntil = 0;
  levels.forEach((level, j) => {
    if (level > peak / 4 && j * hop >= quietUntil) {
      found.push(j * hop);
      quietUntil = j * hop + RATE * 0.25;
    }
  });
  return found;
}

function record(ms: number, server: string): Promise<Float32Array> {
  return new Promise((resolve, reject) => {
    const parec = spawn(
      'parec',
      ['--device', `${SINK}.monitor`, '--raw', '--format=s16le', `--rate=${RATE}`, '--channels=1'],
      { env: { ...process.env, PULSE_SERVER: server }, stdio: ['ignore', 'pipe', 'ignore'] },
    );
    const chunks: Buffer[] = [];
    parec.stdout.on('data', (c: Buffer) => chunks.push(c));
    parec.once('error', reject);
    parec.once('close', () => {
      const raw = Buffer.concat(chunks);
      const x = new Float32Array(raw.length >> 1);
      for (let i = 0; i < x.length; i++) x[i] = raw.readInt16LE(i * 2) / 32768;
      resolve(x);
    });
    setTimeout(() => parec.kill('SIGTERM'), ms);
  });
}

it('the media element output path against the audio context output, on each Qt runtime', async () => {
  const pulse = await startPulse([SINK]);
  const loop = pulse.loop(SINK);
  Object.assign(process.env, loop);
  const chosen = process.env.HALVANE_QT_RUNTIME;
  try {
    for (const runtime of ['', 'system']) {
      process.env.HALVANE_QT_RUNTIME = runtime;
      const blank = await startBlankPage({
        QTWEBENGINE_CHROMIUM_FLAGS: '--autoplay-policy=no-user-gesture-required',
      });
      try {
        const recording = record((BURSTS * 0.5 + 3) * 1000, loop.PULSE_SERVER!);
        await blank.page.evaluate(async (bursts: number) => {
          const context = new AudioContext({ sampleRate: 48000 });
          await context.resume();
          const toElement = context.createMediaStreamDestination();
          const element = new Audio();
          element.srcObject = toElement.stream;
          await element.play();
          const burst = (hz: number, at: number, to: AudioNode) => {
            const tone = new OscillatorNode(context, { frequency: hz });
            const gain = new GainNode(context, { gain: 0.5 });
            tone.connect(gain).connect(to);
            tone.start(at);
            tone.stop(at + 0.005);
          };
          const start = context.currentTime + 1;
          for (let i = 0; i < bursts; i++) {
            burst(1000, start + i * 0.5, context.destination);
            burst(3000, start + i * 0.5, toElement);
          }
        }, BURSTS);
        const x = await recording;
        const direct = onsets(x, 1000);
        const routed = onsets(x, 3000);
        const extra = direct.flatMap((d) => {
          const r = routed.find((at) => at >= d - RATE * 0.05 && at < d + RATE * 0.25);
          return r === undefined ? [] : [((r - d) / RATE) * 1000];
        });
        console.log(
          `${runtime === 'system' ? "Debian's Qt (fallback)" : 'current Qt runtime'}: ${extra.length}/${direct.length} bursts paired   media element path later by p50 ${percentile(extra, 50).toFixed(1)} ms   p95 ${percentile(extra, 95).toFixed(1)} ms (goal for using it: at most 10 ms)`,
        );
      } finally {
        blank.browser.disconnect();
        await blank.run.stop();
      }
    }
  } finally {
    for (const name of Object.keys(loop)) delete process.env[name];
    if (chosen === undefined) delete process.env.HALVANE_QT_RUNTIME;
    else process.env.HALVANE_QT_RUNTIME = chosen;
    await pulse.stop();
  }
});
