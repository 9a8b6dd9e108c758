// Synthesised speech for the suites and benchmarks that need a voice: espeak-ng (installed by
// scripts/setup) speaking a phrase, as samples at 48 kHz.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const RATE = 48000;

/** `text` spoken by espeak-ng into `file` (a WAV it overwrites), resampled to 48 kHz. */
export function spoken(text: string, file: string): Float32Array {
  execFileSync('espeak-ng', ['-v', 'en-us', '-s', '150', '-w', file, text]);
  const wav = readFileSync(file);
  const rate = wav.readUInt32LE(24);
  const data = wav.indexOf('data') + 8;
  const source = new Int16Array(
    wav.buffer.slice(wav.byteOffset + data, wav.byteOffset + wav.length),
  );
  const frames = Math.floor((source.length * RATE) / rate);
  const out = new Float32Array(frames);
  for (let k = 0; k < frames; k++) {
    const x = (k * rate) / RATE;
    const i = Math.floor(x);
    const next = source[Math.min(i + 1, source.length - 1)];
    out[k] = (source[i] + (x - i) * (next - source[i])) / 32768;
  }
  return out;
}
