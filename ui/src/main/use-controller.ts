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
  // Before the first paint, so that the host is asked as early as the page can: the lobby waits
  // for its answer to local_lab and comes a frame after the header.
  useLayoutEffect(() => {
    const stop = controller.start(window);
    if (host) void import('../selftest/native-check').then(({ nativeCheck }) => nativeCheck(host));
    return stop;
  }, [controller]);
  return controller.getModel();
}
