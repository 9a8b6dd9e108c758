// What a page gets when it reaches for an address: a fetch, an image or a WebSocket, each
// answered "loaded" or "refused" once the page knows.
import type { Page } from 'puppeteer-core';

export type LoadKind = 'fetch' | 'image' | 'socket';
export type Outcome = 'loaded' | 'refused';

let loads = 0;

/**
 * The address of a load of `kind` from a server at `base` (http(s)://host:port/): /fetched-n,
 * /pixel-n.gif or /socket-n, n new for each, since the engine remembers a refused image by its
 * path for a while.
 */
export function loadAddress(kind: LoadKind, base: string): string {
  const n = ++loads;
  const url = new URL(base);
  if (kind === 'image') return new URL(`pixel-${n}.gif`, url).href;
  if (kind === 'fetch') return new URL(`fetched-${n}`, url).href;
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return new URL(`socket-${n}`, url).href;
}

export function tryLoad(page: Page, kind: LoadKind, base: string): Promise<Outcome> {
  return page.evaluate(
    (kind: LoadKind, url: string) =>
      new Promise<Outcome>((resolve) => {
        if (kind === 'fetch') {
          fetch(url, { cache: 'no-store' })
            .then((response) => response.text())
            .then(
              () => resolve('loaded'),
              () => resolve('refused'),
            );
        } else if (kind === 'image') {
          const image = new Image();
          image.onload = () => resolve('loaded');
          image.onerror = () => resolve('refused');
          image.src = url;
        } else {
          const socket = new WebSocket(url);
          socket.onopen = () => {
            socket.close();
            resolve('loaded');
          };
          socket.onerror = () => resolve('refused');
        }
      }),
    kind,
    loadAddress(kind, base),
  );
}
