// The root component: the lobby shell until the seat is known, then the full console shell.
import type { Host } from '../host';
import { DevicePicker } from '../pilot/DevicePicker';
import { useLayoutEffect } from 'preact/hooks';
import { InvitationQuestion } from '../pilot/InvitationQuestion';
import { Lobby, openInvitation, useLobbyStore } from '../pilot/Lobby';
import { BrandMark } from './BrandMark';
import type { SessionFactory } from './session-factory';
import { createVoiceSession } from './session-factory';
import { useController } from './use-controller';
import { Shell } from './views/Shell';

export interface AppProps {
  /** The desktop host, or null in a browser; kept for the life of the window. */
  host: Host | null;
  createSession?: SessionFactory;
}

export function App({ host, createSession = createVoiceSession }: AppProps) {
  const model = useController(host, createSession);
  const lobbyStore = useLobbyStore();
  const { state, derived, ops } = model;

  // An invitation a launch brought opens in the lobby as if pasted there and reviewed.
  const opened = state.opened;
  useLayoutEffect(() => {
    if (opened)
      openInvitation(opened.code, {
        onReady: ops.selectAccess,
        saveCodes: ops.saveCodes,
        store: lobbyStore,
      });
  }, [opened?.serial]);

  // Only the desktop window works by invitation: its host signs new sessions.
  const lobby =
    state.needsInvitation && host ? (
      <Lobby
        host={host}
        access={state.access}
        onReady={ops.selectAccess}
        hostCodes={state.hostCodes}
        saveCodes={ops.saveCodes}
        online={derived.joining || derived.live}
        unknownListeners={derived.unknownListeners}
        store={lobbyStore}
      />
    ) : undefined;

  if (state.needsInvitation === undefined || (state.needsInvitation && !state.access)) {
    return (
      <div class="shell Console">
        <header>
          <span class="brand">
            <BrandMark />
            Halvane
          </span>
          <code>PRIVATE PILOT</code>
        </header>
        {lobby}
      </div>
    );
  }
  return (
    <Shell
      model={model}
      sessionBar={
        <>
          {state.asking !== null && <InvitationQuestion answer={ops.answerInvitation} />}
          {lobby}
        </>
      }
      devicePicker={
        <DevicePicker
          devices={state.devices}
          setDevices={(pair) => ops.set('devices', pair)}
          suppression={state.sound.suppression}
          setSuppression={(choice) => ops.setSound('suppression', choice)}
        />
      }
    />
  );
}
