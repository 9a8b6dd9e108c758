// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import type { ControllerState } from '../model';
import type { SessionState } from '../../voice/types';
import { Footer } from './Footer';
import { renderShell, testModel, type Mode } from '../../testing/shell';

afterEach(cleanup);

const sending = (channel: number): SessionState => ({
  members: [
    [0, 2],
    [0, 1],
    [0, 1, 2],
  ],
  speakers: [[], [], []],
  sending: channel,
});

describe('route status', () => {
  const cases: [string, Mode, Partial<ControllerState>, string, boolean][] = [
    ['lab before joining', 'lab', {}, 'Mic off', false],
    [
      'lab while joining, even when deafened',
      'lab',
      { status: 'Joining', deaf: true },
      'Mic off',
      false,
    ],
    ['deafened before muted', 'demo', { deaf: true, mute: true }, 'Deafened', false],
    ['muted with a key held', 'demo', { mute: true, held: { KeyR: 'Mouse4' } }, 'Mic muted', false],
    ['demo holding the radio key', 'demo', { held: { KeyR: 'Mouse4' } }, 'TX · Shared Radio', true],
    ['demo holding the all key', 'demo', { held: { p1: 'Mouse5' } }, 'TX · All Players', true],
    [
      'demo holding both keys',
      'demo',
      { held: { KeyR: 'Mouse4', KeyB: 'Mouse5' } },
      'TX paused',
      false,
    ],
    ['demo at rest', 'demo', {}, 'Voice · Squad A', false],
    [
      'live sending on radio',
      'lab',
      { status: 'Live', sessionState: sending(1) },
      'TX · Shared Radio',
      true,
    ],
    [
      'live sending on the squad',
      'lab',
      { status: 'Live', sessionState: sending(0) },
      'TX · Squad A',
      true,
    ],
    [
      'live held but not sending',
      'lab',
      { status: 'Live', held: { KeyB: 'Mouse5' }, sessionState: sending(-1) },
      'TX paused',
      false,
    ],
    [
      'live Squad B seat at rest',
      'lab',
      { status: 'Live', seat: 5, sessionState: sending(-1) },
      'Voice · Squad B',
      false,
    ],
  ];
  it.each(cases)('%s', (_, mode, changes, text, tx) => {
    render(<Footer model={testModel(changes, mode)} />);
    const status = screen.getByRole('status');
    expect(status.textContent).toBe(text);
    expect(status.classList.contains('route')).toBe(true);
    expect(status.classList.contains('tx')).toBe(tx);
  });
});

describe('talk buttons', () => {
  const radio = () => screen.getByRole('button', { name: 'Hold to talk to Shared Radio' });
  const all = () => screen.getByRole('button', { name: 'Hold to talk to All Players' });

  const cases: [string, Mode, Partial<ControllerState>, boolean][] = [
    ['demo at rest', 'demo', {}, true],
    ['muted', 'demo', { mute: true }, false],
    ['deafened', 'demo', { deaf: true }, false],
    ['lab before joining', 'lab', {}, false],
    ['lab while joining', 'lab', { status: 'Joining' }, false],
    ['lab live', 'lab', { status: 'Live' }, true],
    ['desktop live', 'desktop', { status: 'Live', needsInvitation: true }, true],
  ];
  it.each(cases)('enabled %s: %s', (_, mode, changes, enabled) => {
    render(<Footer model={testModel(changes, mode)} />);
    expect(radio().hasAttribute('disabled')).toBe(!enabled);
    expect(all().hasAttribute('disabled')).toBe(!enabled);
  });

  it('show the key label and the channel name, with the key in the tooltip', () => {
    render(<Footer model={testModel({ status: 'Live' }, 'lab')} />);
    expect(radio().textContent).toBe('RShared Radio');
    expect(radio().querySelector('kbd')?.textContent).toBe('R');
    expect(radio().title).toBe('Hold R');
    expect(all().title).toBe('Hold B');
    expect(radio().style.touchAction).toBe('none');
    expect(radio().style.userSelect).toBe('none');
  });

  it('carry the live style only on the channel being transmitted on', () => {
    render(<Footer model={testModel({ held: { KeyR: 'Mouse4' } })} />);
    expect(radio().className).toBe('talk live');
    expect(all().className).toBe('talk');
  });

  it('are absent for a seat without transmit rights in a live mode', () => {
    render(<Footer model={testModel({ seat: 3, status: 'Live' }, 'lab')} />);
    expect(screen.queryByRole('button', { name: /Hold to talk/ })).toBeNull();
  });

  it('hold by pointer: primary button captures and presses, release on up and on lost capture', () => {
    const model = testModel();
    render(<Footer model={model} />);
    const button = radio();
    fireEvent.pointerDown(button, { button: 2, pointerId: 3 });
    expect(model.ops.press).not.toHaveBeenCalled();
    fireEvent.pointerDown(button, { button: 0, pointerId: 3 });
    expect(model.ops.press).toHaveBeenCalledWith('p3', 1);
    expect(button.hasPointerCapture(3)).toBe(true);
    fireEvent.pointerUp(button, { pointerId: 3 });
    expect(model.ops.release).toHaveBeenLastCalledWith('p3');
    fireEvent.pointerDown(all(), { button: 0, pointerId: 4 });
    expect(model.ops.press).toHaveBeenLastCalledWith('p4', 2);
    fireEvent(all(), new PointerEvent('lostpointercapture', { pointerId: 4 }));
    expect(model.ops.release).toHaveBeenLastCalledWith('p4');
    fireEvent.pointerCancel(all(), { pointerId: 4 });
    expect(model.ops.clearHeld).toHaveBeenCalledTimes(1);
  });

  it('hold by Space or Enter while focused; keyup and blur release', () => {
    const model = testModel();
    render(<Footer model={model} />);
    const space = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true });
    fireEvent(all(), space);
    expect(space.defaultPrevented).toBe(true);
    expect(model.ops.press).toHaveBeenLastCalledWith('focus2', 2);
    fireEvent.keyUp(all(), { key: ' ' });
    expect(model.ops.release).toHaveBeenLastCalledWith('focus2');

    fireEvent.keyDown(radio(), { key: 'Enter' });
    expect(model.ops.press).toHaveBeenLastCalledWith('focus1', 1);
    fireEvent.blur(radio());
    expect(model.ops.release).toHaveBeenLastCalledWith('focus1');

    const other = new KeyboardEvent('keydown', { key: 'r', bubbles: true, cancelable: true });
    fireEvent(radio(), other);
    fireEvent.keyUp(radio(), { key: 'r' });
    expect(other.defaultPrevented).toBe(false);
    expect(model.ops.press).toHaveBeenCalledTimes(2);
    expect(model.ops.release).toHaveBeenCalledTimes(2);
  });

  it('a disabled talk button holds nothing, by pointer or by key', () => {
    const model = testModel({ mute: true });
    render(<Footer model={model} />);
    fireEvent.pointerDown(radio(), { button: 0, pointerId: 1 });
    fireEvent.keyDown(all(), { key: ' ' });
    expect(radio().hasPointerCapture(1)).toBe(false);
    expect(model.ops.press).not.toHaveBeenCalled();
  });

  it('a held pointer shows the live style after the redraw and clears on release', () => {
    renderShell();
    fireEvent.pointerDown(radio(), { button: 0, pointerId: 1 });
    expect(radio().className).toBe('talk live');
    expect(screen.getByRole('status').textContent).toBe('TX · Shared Radio');
    fireEvent.pointerUp(radio(), { pointerId: 1 });
    expect(radio().className).toBe('talk');
  });
});

describe('own seat', () => {
  const mute = () => screen.getByRole('button', { name: /mic$/ });
  const deafen = () => screen.getByRole('button', { name: /^(Un)?deafen$/i });

  it('mute and deafen clear the held keys before flipping', () => {
    const model = testModel({ held: { KeyR: 'Mouse4' } });
    render(<Footer model={model} />);
    fireEvent.click(mute());
    expect(model.ops.clearHeld.mock.invocationCallOrder[0]).toBeLessThan(
      model.ops.set.mock.invocationCallOrder[0]!,
    );
    expect(model.ops.set).toHaveBeenLastCalledWith('mute', true);
    fireEvent.click(deafen());
    expect(model.ops.set).toHaveBeenLastCalledWith('deaf', true);
    expect(model.ops.clearHeld).toHaveBeenCalledTimes(2);
  });

  const cases: [
    string,
    Partial<ControllerState>,
    string,
    boolean,
    boolean,
    string,
    string,
    boolean,
  ][] = [
    // name, state, mute label, mute pressed, mute disabled, mute icon, deafen label, deafen pressed
    ['at rest', {}, 'Mute mic', false, false, 'lucide-mic', 'Deafen', false],
    ['muted', { mute: true }, 'Unmute mic', true, false, 'lucide-mic-off', 'Deafen', false],
    ['deafened', { deaf: true }, 'Mute mic', true, true, 'lucide-mic-off', 'Undeafen', true],
  ];
  it.each(cases)('%s', (_, changes, label, pressed, disabled, icon, deafLabel, deafPressed) => {
    render(<Footer model={testModel(changes)} />);
    expect(mute().getAttribute('aria-label')).toBe(label);
    expect(mute().title).toBe(label);
    expect(mute().getAttribute('aria-pressed')).toBe(String(pressed));
    expect(mute().hasAttribute('disabled')).toBe(disabled);
    expect(mute().querySelector('svg')?.classList.contains(icon)).toBe(true);
    expect(deafen().getAttribute('aria-label')).toBe(deafLabel);
    expect(deafen().getAttribute('aria-pressed')).toBe(String(deafPressed));
    expect(
      deafen()
        .querySelector('svg')
        ?.classList.contains(deafPressed ? 'lucide-headphone-off' : 'lucide-headphones'),
    ).toBe(true);
  });

  it('shows the portrait outside invitation mode and the person icon in it', () => {
    const { container, unmount } = render(<Footer model={testModel()} />);
    const img = container.querySelector('.self img.avatar');
    expect(img?.getAttribute('alt')).toBe('');
    expect(img?.getAttribute('src')).toMatch(/^data:image\//);
    unmount();
    const desk = render(
      <Footer model={testModel({ needsInvitation: true, status: 'Live' }, 'desktop')} />,
    );
    expect(desk.container.querySelector('.self img')).toBeNull();
    expect(desk.container.querySelector('.self svg.lucide-user')).not.toBeNull();
  });
});
