// Vite plugin for the built document: livekit-client and its encryption worker's script travel as
// the inert text of script elements instead of inside the page's module, so the lobby paints
// without parsing or running them. loadLiveKit and loadEncryptionWorker (ui/src/voice/livekit.ts)
// read the text at the first join.
//
// Each text is packed as gzip in base64: a third of the size to send, parse and keep until the
// first join, and no character in it can end its element. The two are still most of the
// document, so they come last: the page's module sits right after its root element and runs as
// soon as it is parsed (an async module script), while the rest of the document is still
// arriving, instead of after the whole document as a module in the head.
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { build } from 'esbuild';
import type { HtmlTagDescriptor, Plugin } from 'vite';
import { ENCRYPTION_WORKER_ELEMENT_ID, LIVEKIT_ELEMENT_ID } from '../src/voice/livekit';

const WORKER_SCRIPT = new URL(
  '../../node_modules/livekit-client/dist/livekit-client.e2ee.worker.js',
  import.meta.url,
);

const packed = (text: string) => gzipSync(text, { level: 9 }).toString('base64');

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
  return outputFiles[0]!.text;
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
    transformIndexHtml: {
      // After the build has put the page's module into the head.
      order: 'post',
      handler: async (html) => ({ html: pageModuleAfterRoot(html), tags: await inertTexts() }),
    },
  };
}

const ROOT = '<div id="root"></div>';

function pageModuleAfterRoot(html: string): string {
  const module = /<script type="module" crossorigin src="[^"]+"><\/script>\n?/.exec(html);
  if (!module) throw new Error('the built document has no module script of the page');
  if (html.split(ROOT).length !== 2) throw new Error(`the built document needs one ${ROOT}`);
  const page = module[0].trim().replace('<script type="module"', '<script type="module" async');
  return html.replace(module[0], '').replace(ROOT, `${ROOT}\n    ${page}`);
}

async function inertTexts(): Promise<HtmlTagDescriptor[]> {
  return [
    {
      tag: 'script',
      attrs: { type: 'text/plain', id: LIVEKIT_ELEMENT_ID },
      children: packed(await libraryText()),
      injectTo: 'body',
    },
    {
      tag: 'script',
      attrs: { type: 'text/plain', id: ENCRYPTION_WORKER_ELEMENT_ID },
      children: packed(await readFile(fileURLToPath(WORKER_SCRIPT), 'utf8')),
      injectTo: 'body',
    },
  ];
}
