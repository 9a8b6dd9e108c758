// Vite plugin for the built document: livekit-client travels as the inert text of one script
// element instead of inside the page's module, so the lobby paints without parsing or running it.
// loadLiveKit (ui/src/voice/livekit.ts) turns the text into a module at the first join.
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import type { Plugin } from 'vite';
import { LIVEKIT_ELEMENT_ID } from '../src/voice/livekit';

/** Marks in the text that would end or re-enter the script element early. */
const UNSAFE_IN_SCRIPT = /<\/script|<!--|<script/i;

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
  const text = outputFiles[0]!.text;
  const unsafe = UNSAFE_IN_SCRIPT.exec(text);
  if (unsafe)
    throw new Error(
      `livekit-client holds "${unsafe[0]}", which would break out of its script element`,
    );
  return text;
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
        // The encryption worker's script is carried as text (?raw), which the page never runs.
        const carried = Object.keys(chunk.modules).find(
          (id) => id.includes('/node_modules/livekit-client/') && !id.endsWith('?raw'),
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
      ];
    },
  };
}
