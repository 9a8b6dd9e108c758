// The window's sound on a desktop sound server: its audio contexts render 256 frames (two quanta)
// per output callback, the buffer the host sets for its engine, not the sound server's default of 512.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startDesktop, type Desktop } from './support/desktop';
import { startPulse, type Pulse } from './support/pulse';

let pulse: Pulse;
let desktop: Desktop;

beforeAll(async () => {
  pulse = await startPulse(['speakers']);
  desktop = await startDesktop({ env: pulse.loop('speakers') });
});

afterAll(async () => {
  await desktop?.stop();
  await pulse?.stop();
});

it('renders audio in output buffers of 256 frames', async () => {
  const latency = await desktop.page.evaluate(async () => {
    const context = new AudioContext({ sampleRate: 48000 });
    await context.resume();
    const base = context.baseLatency;
    await context.close();
    return base;
  });
  expect(latency * 48000).toBeCloseTo(256, 0);
});
