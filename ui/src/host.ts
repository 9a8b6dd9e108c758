// The desktop host's command bridge, when the page runs inside the host window.

export interface HostEvent<T> {
  readonly payload: T;
}

export interface HostBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __HALVANE_HOST__?: HostBridge;
  }
}

let replacement: HostBridge | null | undefined;

/** Tests put a fake host in place of the real bridge; null stands for a page without one. */
export function setHost(host: HostBridge | null | undefined): void {
  replacement = host;
}

export function host(): HostBridge | null {
  if (replacement !== undefined) return replacement;
  return typeof window !== 'undefined' ? (window.__HALVANE_HOST__ ?? null) : null;
}

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = host();
  if (!bridge) return Promise.reject(new Error(`No desktop host for command ${name}`));
  return bridge.invoke(name, args) as Promise<T>;
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const bridge = host();
  if (!bridge) return Promise.reject(new Error(`No desktop host for event ${event}`));
  return bridge.listen<T>(event, (e) => handler(e.payload));
}
