// Binds the controller to the root component: one controller per window, redrawn on every change.
import { useLayoutEffect, useReducer, useState } from 'preact/hooks';
import type { Host } from '../host';
import { Controller } from './controller';
import type { Model } from './model';
import { detectModes } from './modes';
import { prepareVoiceSession, type SessionFactory } from './session-factory';
import { pageStorage } from './storage';

export function useController(host: Host | null, createSession: SessionFactory): Model {
  const [controller] = useState(
    () =>
      new Controller({
        modes: detectModes(host),
        host,
        createSession,
        storage: pageStorage(),
        prepareSession: prepareVoiceSession,
      }),
  );
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => controller.subscribe(() => redraw(undefined)), [controller]);
  // Before the first paint: the host's answers then come back before the engine's first frame,
  // which keeps the host's event loop busy for a while, so the lobby is in that frame.
  useLayoutEffect(() => {
    const stop = controller.start(window);
    if (host) void import('../selftest/native-check').then(({ nativeCheck }) => nativeCheck(host));
    return stop;
  }, [controller]);
  return controller.getModel();
}
