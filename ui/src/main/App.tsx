// The root component: the lobby shell until the seat is known, then the full console shell.
import { DevicePicker } from '../pilot/DevicePicker';
import { Lobby, useLobbyStore } from '../pilot/Lobby';
import { BrandMark } from './BrandMark';
import type { SessionFactory } from './session-factory';
import { createVoiceSession } from './session-factory';
import { useController } from './use-controller';
import { Shell } from './views/Shell';

export function App({ createSession = createVoiceSession }: { createSession?: SessionFactory }) {
  const model = useController(createSession);
  const lobbyStore = useLobbyStore();
  const { state, derived, ops } = model;

  const lobby = state.needsInvitation ? (
    <Lobby
      access={state.access}
      onReady={ops.selectAccess}
      hostCodes={state.hostCodes}
      saveCodes={ops.saveCodes}
      online={derived.joining || derived.live}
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
      sessionBar={lobby}
      devicePicker={
        <DevicePicker devices={state.devices} setDevices={(pair) => ops.set('devices', pair)} />
      }
    />
  );
}
