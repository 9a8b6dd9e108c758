// Browser entry for the noise suppressor suite: renders a signal through the strong suppressor's
// real worklet in an offline audio context of the page, and gives back what came out.
import { addSuppressor } from '../../ui/src/voice/suppressor';

export interface SuppressorPage {
  /** `input` as little-endian float32 in base64 at 48 kHz; gives the output the same way. */
  render(input: string): Promise<string>;
}

declare global {
  interface Window {
    suppressor: SuppressorPage;
  }
}

const RATE = 48000;
/** The worklet compiles its WebAssembly on its own thread after it is made; rendering waits for that. */
const COMPILE_WAIT_MS = 1500;

const decode = (text: string) =>
  new Float32Array(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer);

function encode(samples: Float32Array): string {
  const bytes = new Uint8Array(samples.buffer);
  let text = '';
  for (let k = 0; k < bytes.length; k += 0x8000)
    text += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
  return btoa(text);
}

window.suppressor = {
  async render(input) {
    const samples = decode(input);
    const ctx = new OfflineAudioContext(1, samples.length, RATE);
    const buffer = ctx.createBuffer(1, samples.length, RATE);
    buffer.copyToChannel(samples, 0);
    const source = new AudioBufferSourceNode(ctx, { buffer });
    const node = await addSuppressor(ctx);
    source.connect(node).connect(ctx.destination);
    source.start();
    void ctx.suspend(128 / RATE).then(() => setTimeout(() => void ctx.resume(), COMPILE_WAIT_MS));
    const rendered = await ctx.startRendering();
    return encode(rendered.getChannelData(0));
  },
};
