// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../testing/promises';
import { DEVICE_HINT, DevicePicker, ENUMERATION_FAILED, SUPPRESSION_HINT } from './DevicePicker';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const device = (kind: MediaDeviceKind, deviceId: string, label = '') =>
  ({ kind, deviceId, label, groupId: '' }) as MediaDeviceInfo;

const LIST = [
  device('audioinput', 'default', 'Default'),
  device('audioinput', 'mic-a'),
  device('videoinput', 'cam'),
  device('audioinput', 'mic-b'),
  device('audioinput', ''),
  device('audiooutput', 'default'),
  device('audiooutput', 'out-a', 'Studio headphones'),
];

function stubPlatform(enumerate: () => Promise<MediaDeviceInfo[]>, sinkChoice = true) {
  const enumerateDevices = vi.fn(enumerate);
  vi.stubGlobal('navigator', { ...navigator, mediaDevices: { enumerateDevices } });
  class FakeContext {}
  if (sinkChoice) Object.assign(FakeContext.prototype, { setSinkId: () => undefined });
  vi.stubGlobal('AudioContext', FakeContext);
  return enumerateDevices;
}

function Picker({
  onSet,
  chosen = ['', ''],
}: {
  onSet: (pair: readonly [string, string]) => void;
  chosen?: readonly [string, string];
}) {
  const [devices, setDevices] = useState<readonly [string, string]>(chosen);
  return (
    <DevicePicker
      devices={devices}
      setDevices={(pair) => {
        onSet(pair);
        setDevices(pair);
      }}
      suppression="Standard"
      setSuppression={() => undefined}
    />
  );
}

const details = () => document.querySelector('details.devices') as HTMLDetailsElement;
const box = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;
const entries = (label: string) => [...box(label).options].map((o) => o.textContent);

function toggle(open: boolean) {
  details().open = open;
}

describe('device picker', () => {
  it('lists only the defaults until opened, then each kind with unlabelled devices numbered', async () => {
    const enumerate = stubPlatform(async () => LIST);
    render(<Picker onSet={() => undefined} />);
    expect(details().open).toBe(false);
    expect(screen.getByText('Audio devices').tagName).toBe('SUMMARY');
    expect(entries('Microphone')).toEqual(['System default']);
    expect(entries('Headphones')).toEqual(['System default']);
    expect(enumerate).not.toHaveBeenCalled();

    toggle(true);
    await waitFor(() => expect(entries('Microphone')).toHaveLength(3));
    expect(entries('Microphone')).toEqual(['System default', 'Device 1', 'Device 2']);
    expect(entries('Headphones')).toEqual(['System default', 'Studio headphones']);
    expect(screen.getByText(DEVICE_HINT)).toBeTruthy();
  });

  it('fetches the list anew at every opening, not at closing', async () => {
    let list = LIST.slice(0, 2);
    const enumerate = stubPlatform(async () => list);
    render(<Picker onSet={() => undefined} />);
    toggle(true);
    await waitFor(() => expect(entries('Microphone')).toEqual(['System default', 'Device 1']));
    list = [...LIST.slice(0, 2), device('audioinput', 'usb', 'USB microphone')];
    toggle(false);
    await waitFor(() => expect(enumerate).toHaveBeenCalledTimes(1));
    toggle(true);
    await waitFor(() =>
      expect(entries('Microphone')).toEqual(['System default', 'Device 1', 'USB microphone']),
    );
    expect(enumerate).toHaveBeenCalledTimes(2);
  });

  it('keeps the list of the latest opening when an earlier one answers later', async () => {
    const answers: ((list: MediaDeviceInfo[]) => void)[] = [];
    const enumerate = stubPlatform(() => new Promise((resolve) => answers.push(resolve)));
    render(<Picker onSet={() => undefined} />);
    toggle(true);
    await waitFor(() => expect(enumerate).toHaveBeenCalledTimes(1));
    toggle(false);
    toggle(true);
    await waitFor(() => expect(enumerate).toHaveBeenCalledTimes(2));
    answers[1]([...LIST, device('audioinput', 'usb', 'USB microphone')]);
    await waitFor(() => expect(entries('Microphone')).toContain('USB microphone'));
    answers[0](LIST);
    await settle();
    expect(entries('Microphone')).toContain('USB microphone');
  });

  it('hands the controller a copy of the pair with the chosen slot replaced', async () => {
    stubPlatform(async () => LIST);
    const onSet = vi.fn();
    render(<Picker onSet={onSet} />);
    toggle(true);
    await waitFor(() => expect(entries('Headphones')).toHaveLength(2));
    fireEvent.change(box('Headphones'), { target: { value: 'out-a' } });
    fireEvent.change(box('Microphone'), { target: { value: 'mic-b' } });
    expect(onSet.mock.calls).toEqual([[['', 'out-a']], [['mic-b', 'out-a']]]);
    expect(box('Microphone').value).toBe('mic-b');
  });

  it('says so when enumeration fails and keeps the defaults', async () => {
    stubPlatform(() => Promise.reject(new Error('NotAllowedError')));
    render(<Picker onSet={() => undefined} />);
    toggle(true);
    await screen.findByText(ENUMERATION_FAILED);
    expect(screen.queryByText(DEVICE_HINT)).toBeNull();
    expect(entries('Microphone')).toEqual(['System default']);
  });

  it('keeps the lists of an earlier opening when a later enumeration fails', async () => {
    let answer = () => Promise.resolve(LIST);
    stubPlatform(() => answer());
    render(<Picker onSet={() => undefined} />);
    toggle(true);
    await waitFor(() => expect(entries('Headphones')).toHaveLength(2));
    answer = () => Promise.reject(new Error('NotReadableError'));
    toggle(false);
    toggle(true);
    await screen.findByText(ENUMERATION_FAILED);
    expect(entries('Microphone')).toEqual(['System default', 'Device 1', 'Device 2']);
    expect(entries('Headphones')).toEqual(['System default', 'Studio headphones']);
  });

  it('leaves a chosen device that is missing from the list as it was, for the join to report', async () => {
    stubPlatform(async () => LIST);
    const onSet = vi.fn();
    render(<Picker onSet={onSet} chosen={['mic-unplugged', 'out-a']} />);
    toggle(true);
    await waitFor(() => expect(entries('Headphones')).toHaveLength(2));
    expect(box('Headphones').value).toBe('out-a');
    expect(box('Microphone').value).not.toBe('mic-b');
    expect(onSet).not.toHaveBeenCalled();
    fireEvent.change(box('Headphones'), { target: { value: '' } });
    expect(onSet.mock.calls).toEqual([[['mic-unplugged', '']]]);
  });

  it.each([
    [true, false],
    [false, true],
  ])('with output choice %s the headphones box is disabled: %s', (sinkChoice, disabled) => {
    stubPlatform(async () => [], sinkChoice);
    render(<Picker onSet={() => undefined} />);
    expect(box('Headphones').disabled).toBe(disabled);
    expect(box('Microphone').disabled).toBe(false);
  });
});

describe('noise suppression', () => {
  it('offers Standard and Strong, says what Strong costs, and hands on the choice', () => {
    stubPlatform(async () => LIST);
    const chosen = vi.fn();
    render(
      <DevicePicker
        devices={['', '']}
        setDevices={() => undefined}
        suppression="Standard"
        setSuppression={chosen}
      />,
    );
    expect(entries('Noise suppression')).toEqual(['Standard', 'Strong']);
    expect(box('Noise suppression').value).toBe('Standard');
    expect(screen.getByText(SUPPRESSION_HINT).textContent).toContain('adds about 20 ms');
    fireEvent.change(box('Noise suppression'), { target: { value: 'Strong' } });
    expect(chosen).toHaveBeenCalledWith('Strong');
  });
});
