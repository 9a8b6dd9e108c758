// Vite plugin for the built document: the strong noise suppressor's worklet script and its two
// WebAssembly builds (with and without SIMD) travel as inert text, gzip in base64, like the voice
// library (./inert-livekit-plugin.ts): nothing of them is parsed or compiled unless a join asks
// for Strong (ui/src/voice/suppressor.ts).
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import type { HtmlTagDescriptor, Plugin } from 'vite';
import { SUPPRESSOR_ELEMENT_IDS } from '../src/voice/suppressor';

const PACKAGE = new URL(
  '../../node_modules/@sapphi-red/web-noise-suppressor/dist/',
  import.meta.url,
);

const FILES: Record<keyof typeof SUPPRESSOR_ELEMENT_IDS, string> = {
  worklet: 'rnnoise/workletProcessor.js',
  simd: 'rnnoise_simd.wasm',
  plain: 'rnnoise.wasm',
};

async function packed(file: string): Promise<string> {
  const bytes = await readFile(fileURLToPath(new URL(file, PACKAGE)));
  // The worklet's last line names a source map that is not carried.
  const content = file.endsWith('.js')
    ? Buffer.from(bytes.toString('utf8').replace(/\n\/\/# sourceMappingURL=\S+\s*$/, '\n'))
    : bytes;
  return gzipSync(content, { level: 9 }).toString('base64');
}

export function inertSuppressor(): Plugin {
  return {
    name: 'halvane-inert-suppressor',
    apply: 'build',
    config: () => ({ define: { 'import.meta.env.HALVANE_INERT_SUPPRESSOR': 'true' } }),
    generateBundle(_, bundle) {
      for (const item of Object.values(bundle)) {
        const carried =
          item.type === 'chunk'
            ? Object.keys(item.modules).find((id) => id.includes('web-noise-suppressor'))
            : item.fileName.endsWith('.wasm') && item.fileName;
        if (carried)
          throw new Error(
            `${item.fileName} carries ${carried}: take the suppressor from its elements`,
          );
      }
    },
    transformIndexHtml: {
      order: 'post',
      handler: async (): Promise<HtmlTagDescriptor[]> =>
        Promise.all(
          (Object.keys(FILES) as (keyof typeof FILES)[]).map(async (part) => ({
            tag: 'script',
            attrs: { type: 'text/plain', id: SUPPRESSOR_ELEMENT_IDS[part] },
            children: await packed(FILES[part]),
            injectTo: 'body' as const,
          })),
        ),
    },
  };
}
