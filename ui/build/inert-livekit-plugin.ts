// Vite plugin for the built document: livekit-client and its encryption worker's script travel as
// the inert text of script elements instead of inside the page's module, so the lobby paints
// without parsing or running them. loadLiveKit and loadEncryptionWorker (ui/src/voice/livekit.ts)
// read the text at the first join.
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import type { Plugin } from 'vite';
import { ENCRYPTION_WORKER_ELEMENT_ID, LIVEKIT_ELEMENT_ID } from '../src/voice/livekit';

/** Marks in the text that would end or re-enter the script element early. */
const UNSAFE_IN_SCRIPT = /<\/script|<!--|<script/i;

const WORKER_SCRIPT = new URL(
  '../../node_modules/livekit-client/dist/livekit-client.e2ee.worker.js',
  import.meta.url,
);

function inert(name: string, text: string): string {
  const unsafe = UNSAFE_IN_SCRIPT.exec(text);
  if (unsafe)
    throw new Error(`${name} holds "${unsafe[0]}", which would break out of its script element`);
  return text;
}

async function libraryText(): Promise<string> {
  const { outputFiles } = await build({
    // Resolved as an import, so that the module build with its named exports is taken.
    stdin: {
      contents: "export * from 'livekit-client';",
      resolveDir: fileURLToPath(new URL('.', import.meta.url)),
    },
    bundle: true,
    format: 'esm',
    minify: true,
    target: 'chrome102',
    write: false,
    logLevel: 'warning',
  });
  return inert('livekit-client', outputFiles[0]!.text);
}

export function inertLiveKit(): Plugin {
  return {
    name: 'halvane-inert-livekit',
    apply: 'build',
    config: () => ({ define: { 'import.meta.env.HALVANE_INERT_LIVEKIT': 'true' } }),
    // A module that imports the library itself would carry it a second time, and run it before
    // the lobby paints.
    generateBundle(_, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk') continue;
        const carried = Object.keys(chunk.modules).find((id) =>
          id.includes('/node_modules/livekit-client/'),
        );
        if (carried)
          throw new Error(
            `${chunk.fileName} carries ${carried}: take livekit-client from loadLiveKit()`,
          );
      }
    },
    async transformIndexHtml() {
      return [
        {
          tag: 'script',
          attrs: { type: 'text/plain', id: LIVEKIT_ELEMENT_ID },
          children: await libraryText(),
          injectTo: 'head',
        },
        {
          tag: 'script',
          attrs: { type: 'text/plain', id: ENCRYPTION_WORKER_ELEMENT_ID },
          children: inert(
            'the encryption worker',
            await readFile(fileURLToPath(WORKER_SCRIPT), 'utf8'),
          ),
          injectTo: 'head',
        },
      ];
    },
  };
}
