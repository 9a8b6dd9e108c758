// Microphone and headphones for the next join; the list is fetched anew at every opening.
import { useRef, useState } from 'preact/hooks';
import type { Suppression } from '../session/settings';

export const DEVICE_HINT =
  'Some device names appear only after mic permission. If output selection is unavailable, choose headphones in system settings.';
export const ENUMERATION_FAILED = 'Could not enumerate devices. Use your system defaults.';

export const SUPPRESSION_HINT = 'Strong removes fans and hum between words and adds about 20 ms.';

export interface DevicePickerProps {
  devices: readonly [string, string];
  setDevices: (devices: readonly [string, string]) => void;
  suppression: Suppression;
  setSuppression: (suppression: Suppression) => void;
}

interface DeviceOption {
  readonly value: string;
  readonly label: string;
}

/** "System default" first, then the devices of one kind; unlabelled ones are numbered. */
export function deviceOptions(list: readonly MediaDeviceInfo[], kind: MediaDeviceKind) {
  const options: DeviceOption[] = [{ value: '', label: 'System default' }];
  list
    .filter(
      (device) => device.kind === kind && device.deviceId !== '' && device.deviceId !== 'default',
    )
    .forEach((device, n) =>
      options.push({ value: device.deviceId, label: device.label || `Device ${n + 1}` }),
    );
  return options;
}

function outputSelectable(): boolean {
  return typeof AudioContext !== 'undefined' && 'setSinkId' in AudioContext.prototype;
}

const SUPPRESSIONS: readonly Suppression[] = ['Standard', 'Strong'];

export function DevicePicker({
  devices,
  setDevices,
  suppression,
  setSuppression,
}: DevicePickerProps) {
  const [list, setList] = useState<readonly MediaDeviceInfo[]>([]);
  const [error, setError] = useState('');
  const openings = useRef(0);

  const opened = (event: Event) => {
    if (!(event.currentTarget as HTMLDetailsElement).open) return;
    // Only the latest opening's answer counts: an older, slower one would bring back a stale list.
    const opening = ++openings.current;
    const latest = () => opening === openings.current;
    Promise.resolve()
      .then(() => navigator.mediaDevices.enumerateDevices())
      .then(
        (found) => latest() && setList(found),
        () => latest() && setError(ENUMERATION_FAILED),
      );
  };

  const choose = (slot: 0 | 1, value: string) => {
    const next: [string, string] = [...devices];
    next[slot] = value;
    setDevices(next);
  };

  const box = (slot: 0 | 1, label: string, kind: MediaDeviceKind, disabled: boolean) => (
    <label>
      {label}
      <select
        value={devices[slot]}
        disabled={disabled}
        onChange={(event) => choose(slot, event.currentTarget.value)}
      >
        {deviceOptions(list, kind).map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );

  return (
    <details class="devices" onToggle={opened}>
      <summary>Audio devices</summary>
      {box(0, 'Microphone', 'audioinput', false)}
      {box(1, 'Headphones', 'audiooutput', !outputSelectable())}
      <label>
        Noise suppression
        <select
          value={suppression}
          onChange={(event) => setSuppression(event.currentTarget.value as Suppression)}
        >
          {SUPPRESSIONS.map((choice) => (
            <option key={choice} value={choice}>
              {choice}
            </option>
          ))}
        </select>
      </label>
      <small>{SUPPRESSION_HINT}</small>
      <small>{error || DEVICE_HINT}</small>
    </details>
  );
}
