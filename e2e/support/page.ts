// Bundles a browser entry module with Vite and serves it in a blank page on 127.0.0.1, so a test can
// drive real browser code (livekit-client, the voice session) without the whole interface.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { build, type Rollup } from 'vite';
import { ROOT } from './paths';

export interface ServedPage {
  /** The page's address; a loopback address, so the page is a secure context. */
  readonly url: string;
  close(): Promise<void>;
}

/** Builds `entry` (a path to a .ts module) into one classic script of its own. */
export async function bundle(entry: string): Promise<string> {
  const result = (await build({
    configFile: false,
    root: ROOT,
    logLevel: 'warn',
    esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
    build: {
      write: false,
      target: 'chrome102',
      minify: false,
      lib: { entry, formats: ['iife'], name: 'halvaneTestEntry', fileName: () => 'entry.js' },
    },
  })) as Rollup.RollupOutput[] | Rollup.RollupOutput;
  const outputs = Array.isArray(result) ? result : [result];
  const chunk = outputs.flatMap((o) => o.output).find((o) => o.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error(`Vite produced no script for ${entry}`);
  return chunk.code;
}

/** Serves a page holding the bundled script at "/", on the given port or a free one. */
export async function servePage(script: string, port = 0): Promise<ServedPage> {
  const html = `<!doctype html><html><head><meta charset="utf-8"><title>test</title></head><body><script>${script.replace(/<\/script/gi, '<\\/script')}</script></body></html>`;
  const server: Server = createServer((req, res) => {
    if (req.url === '/' || req.url?.startsWith('/?')) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(html);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });
  const { port: bound } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${bound}/`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
