import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { withContentPolicy } from './content-policy-plugin';

const sha = (text: string) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;

const page = (body: string) =>
  `<!doctype html><html><head><meta charset="UTF-8" /><style>b{}</style></head><body>${body}</body></html>`;

/** The sources of one directive of the policy the document was given. */
function directive(html: string, name: string): string[] {
  const policy = /<meta http-equiv="Content-Security-Policy" content="([^"]+)"/.exec(html)![1]!;
  const found = policy.split('; ').find((d) => d.startsWith(`${name} `));
  return found ? found.split(' ').slice(1) : [];
}

describe('the document’s policy', () => {
  it('allows the inline scripts and style by their hashes, and not the inert texts', () => {
    const html = withContentPolicy(
      page(
        '<script type="module" async crossorigin>run()</script><script type="text/plain" id="lib">H4sI</script>',
      ),
    );
    expect(html.indexOf('Content-Security-Policy')).toBeLessThan(html.indexOf('<style>'));
    expect(directive(html, 'script-src')).toEqual([sha('run()'), 'blob:', "'wasm-unsafe-eval'"]);
    expect(directive(html, 'style-src')).toEqual([sha('b{}')]);
  });

  it('refuses to build a document whose inline handlers its policy would refuse', () => {
    expect(() => withContentPolicy(page('<button onclick="go()">Go</button>'))).toThrow(
      /inline event handler/,
    );
  });
});
