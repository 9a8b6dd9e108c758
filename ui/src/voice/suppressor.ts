// The strong noise suppressor: RNNoise as WebAssembly in an audio worklet, from
// @sapphi-red/web-noise-suppressor, in front of the microphone level so that every route gets it.
// It buffers 480-sample frames, which adds about 20 ms. The built document carries the worklet
// and both WebAssembly builds as inert text (ui/build/inert-suppressor-plugin.ts); they are read
// only at the first join that asks for Strong.
import { inertContent } from './livekit';

declare global {
  interface ImportMetaEnv {
    /** Set by the document's build: the suppressor's parts are the text of the elements below. */
    readonly HALVANE_INERT_SUPPRESSOR?: boolean;
  }
}

export const SUPPRESSOR_ELEMENT_IDS = {
  worklet: 'rnnoise-worklet',
  simd: 'rnnoise-simd-wasm',
  plain: 'rnnoise-wasm',
} as const;

/**
 * The name the package's worklet registers its processor under. The package's own node class is
 * not used: its module defines classes that extend AudioWorkletNode when it loads, which a page
 * without audio worklets (a demonstration over plain HTTP) could not survive.
 */
export const RNNOISE_PROCESSOR = '@sapphi-red/web-noise-suppressor/rnnoise';

/** The smallest module that uses a SIMD instruction: it validates only where SIMD is supported. */
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15,
  253, 98, 11,
]);

interface Parts {
  readonly worklet: string;
  readonly wasm: ArrayBuffer;
}

let loading: Promise<Parts> | undefined;

function load(): Promise<Parts> {
  loading ??= (
    import.meta.env.HALVANE_INERT_SUPPRESSOR ? fromDocument(simd()) : fromPackage(simd())
  ).catch((error: unknown) => {
    loading = undefined;
    throw error;
  });
  return loading;
}

const simd = () => WebAssembly.validate(SIMD_PROBE);

async function fromDocument(simd: boolean): Promise<Parts> {
  const { worklet, simd: fast, plain } = SUPPRESSOR_ELEMENT_IDS;
  const [text, wasm] = await Promise.all([
    inertContent(worklet, true).then((content) => content.text()),
    inertContent(simd ? fast : plain, true).then((content) => content.arrayBuffer()),
  ]);
  // Held from now on in `loading`; the other build is never needed in this window.
  document.getElementById(simd ? plain : fast)?.remove();
  return { worklet: text, wasm };
}

async function fromPackage(simd: boolean): Promise<Parts> {
  const [worklet, address] = await Promise.all([
    import('@sapphi-red/web-noise-suppressor/rnnoiseWorklet.js?raw'),
    simd
      ? import('@sapphi-red/web-noise-suppressor/rnnoise_simd.wasm?url')
      : import('@sapphi-red/web-noise-suppressor/rnnoise.wasm?url'),
  ]);
  const wasm = await (await fetch(address.default)).arrayBuffer();
  return { worklet: worklet.default, wasm };
}

/** Loads the suppressor into `ctx` and makes its node: one channel in, one out. */
export async function addSuppressor(ctx: BaseAudioContext): Promise<AudioWorkletNode> {
  const { worklet, wasm } = await load();
  const address = URL.createObjectURL(new Blob([worklet], { type: 'text/javascript' }));
  try {
    await ctx.audioWorklet.addModule(address);
  } finally {
    URL.revokeObjectURL(address);
  }
  return new AudioWorkletNode(ctx, RNNOISE_PROCESSOR, {
    channelCount: 1,
    channelCountMode: 'explicit',
    outputChannelCount: [1],
    processorOptions: { maxChannels: 1, wasmBinary: wasm },
  });
}
