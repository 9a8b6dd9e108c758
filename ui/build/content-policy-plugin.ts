// Vite plugin for the built document: a Content-Security-Policy in the document itself, since the
// desktop host serves it from its own scheme and the lab serves it as a file, neither with headers.
// The scripts and the style sheet are inline (one self-contained document), so they are allowed by
// their hashes, taken once everything else has been inlined; nothing else in the document runs.
import { createHash } from 'node:crypto';
import type { Plugin } from 'vite';
import { LAB_ORIGIN, LAB_SERVER_URL } from '../src/voice/lab';

/** The inline elements the engine runs or applies: scripts of any type but inert text, styles. */
const INLINE = /<(script|style)\b([^>]*)>([\s\S]*?)<\/\1>/g;

const hashOf = (text: string) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;

/** The policy for a document whose inline scripts and styles are these texts. */
export function contentPolicy(scripts: readonly string[], styles: readonly string[]): string {
  return [
    "default-src 'none'",
    // blob: the voice library, the transmit gate's worklet and the encryption worker's script
    // (as a worker, or as a module on the page, ui/src/voice/page-worker.ts) are carried as text
    // in this document and run from object addresses the page makes of them. Nothing is eval'd;
    // 'wasm-unsafe-eval' lets the strong noise suppressor compile the WebAssembly it carries.
    `script-src ${[...scripts.map(hashOf), 'blob:', "'wasm-unsafe-eval'"].join(' ')}`,
    'worker-src blob:',
    `style-src ${styles.map(hashOf).join(' ')}`,
    // The portraits and the page icon are data addresses, the typeface too.
    'img-src data:',
    'font-src data:',
    // Any LiveKit server an invitation names (its join check is HTTPS), and the lab on this machine.
    `connect-src wss: https: ${LAB_ORIGIN} ${LAB_SERVER_URL}`,
    "base-uri 'none'",
    "form-action 'none'",
    "frame-src 'none'",
    "object-src 'none'",
  ].join('; ');
}

/** The document with its policy as the first element after its character set. */
export function withContentPolicy(html: string): string {
  const scripts: string[] = [];
  const styles: string[] = [];
  for (const [, tag, attributes, text] of html.matchAll(INLINE)) {
    if (tag === 'style') styles.push(text!);
    else if (!/\btype="text\/plain"/.test(attributes!)) scripts.push(text!);
  }
  if (/\son[a-z]+=/i.test(html.replace(INLINE, '')))
    throw new Error('the built document has an inline event handler, which its policy refuses');
  const charset = '<meta charset="UTF-8" />';
  if (html.split(charset).length !== 2) throw new Error(`the built document needs one ${charset}`);
  const policy = contentPolicy(scripts, styles);
  return html.replace(
    charset,
    `${charset}\n    <meta http-equiv="Content-Security-Policy" content="${policy}" />`,
  );
}

export function contentPolicyPlugin(): Plugin {
  return {
    name: 'halvane-content-policy',
    apply: 'build',
    enforce: 'post',
    // After the single-file plugin has put the scripts and the style sheet into the document.
    generateBundle: {
      order: 'post',
      handler(_, bundle) {
        const page = bundle['index.html'];
        if (page?.type !== 'asset' || typeof page.source !== 'string')
          throw new Error('the build made no index.html');
        page.source = withContentPolicy(page.source);
      },
    },
  };
}
