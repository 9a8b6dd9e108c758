// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import type { ChannelIndex } from '../../session/seats';
import type { ControllerState } from '../model';
import { testModel, type Mode } from '../../testing/shell';
import { CuesToggle } from './CuesToggle';
import { LevelRow } from './LevelRow';
import { ListenToggle } from './ListenToggle';
import { Waveform } from './Waveform';

afterEach(cleanup);

describe('listen toggle', () => {
  const cases: [
    string,
    Mode,
    Partial<ControllerState>,
    ChannelIndex,
    string,
    string,
    boolean,
    boolean,
  ][] = [
    // case, mode, state, channel, text, icon, pressed, disabled
    ['squad channel', 'demo', {}, 0, 'Required', 'lucide-lock-keyhole', true, true],
    [
      'squad channel, lab live',
      'lab',
      { status: 'Live' },
      0,
      'Required',
      'lucide-lock-keyhole',
      true,
      true,
    ],
    ['lab before joining', 'lab', {}, 1, 'Listen on', 'lucide-headphones', true, false],
    [
      'lab while joining',
      'lab',
      { status: 'Joining' },
      2,
      'Listen on',
      'lucide-headphones',
      true,
      false,
    ],
    ['lab live', 'lab', { status: 'Live' }, 1, 'Listening', 'lucide-headphones', true, false],
    ['demo', 'demo', {}, 2, 'Listening', 'lucide-headphones', true, false],
    [
      'switched off',
      'demo',
      { disabled: { 1: true } },
      1,
      'Listen off',
      'lucide-headphone-off',
      false,
      false,
    ],
    [
      'switched off before joining',
      'lab',
      { disabled: { 2: true } },
      2,
      'Listen off',
      'lucide-headphone-off',
      false,
      false,
    ],
  ];
  it.each(cases)('%s', (_, mode, changes, channel, text, icon, pressed, disabled) => {
    render(<ListenToggle model={testModel(changes, mode)} channel={channel} />);
    const button = screen.getByRole('button');
    expect(button.className).toBe('listen');
    expect(button.textContent).toBe(text);
    expect(button.querySelector('svg')?.classList.contains(icon)).toBe(true);
    expect(button.getAttribute('aria-pressed')).toBe(String(pressed));
    expect(button.hasAttribute('disabled')).toBe(disabled);
  });

  it('flips the channel entry of disabled', () => {
    const model = testModel({ disabled: { Nova: true, 2: true } });
    render(<ListenToggle model={model} channel={2} />);
    fireEvent.click(screen.getByRole('button'));
    expect(model.ops.set).toHaveBeenCalledWith('disabled', { Nova: true, 2: false });
  });
});

describe('level row', () => {
  const slider = () => screen.getByRole('slider') as HTMLInputElement;

  it('a channel: speaker icon, slider labelled by the channel name, value and --value', () => {
    const { container } = render(<LevelRow model={testModel()} entry={1} />);
    expect(container.firstElementChild?.className).toBe('level');
    expect(screen.queryByRole('button')).toBeNull();
    expect(container.querySelector('svg.lucide-volume-2')).not.toBeNull();
    expect(slider().getAttribute('aria-label')).toBe('Shared Radio level');
    expect([slider().min, slider().max, slider().step, slider().value]).toEqual([
      '0',
      '100',
      '1',
      '72',
    ]);
    expect(slider().style.getPropertyValue('--value')).toBe('72%');
    expect(container.querySelector('code')?.textContent).toBe('72%');
  });

  it('a missing entry is 100; the vertical variant adds its class', () => {
    const { container } = render(
      <LevelRow model={testModel({ levels: {} })} entry="Wren" vertical />,
    );
    expect(container.firstElementChild?.className).toBe('level vertical');
    expect(slider().value).toBe('100');
    expect(container.querySelector('code')?.textContent).toBe('100%');
  });

  it('moving the slider stores a whole number under the entry, keeping the others', () => {
    const model = testModel({ levels: { 0: 85, Nova: 72 } });
    render(<LevelRow model={model} entry="Nova" />);
    slider().value = '41';
    fireEvent.input(slider());
    expect(model.ops.set).toHaveBeenCalledWith('levels', { 0: 85, Nova: 41 });
  });

  it('the own row: microphone with the tooltip "Mic input", off while muted', () => {
    const { container } = render(<LevelRow model={testModel({ mute: true })} entry="Ivo" />);
    expect(container.querySelector('[title="Mic input"] svg.lucide-mic')).not.toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
    expect(slider().getAttribute('aria-label')).toBe('Mic input level');
    expect(slider().hasAttribute('disabled')).toBe(true);
  });

  const members: [string, Partial<ControllerState>, string, boolean, string, boolean][] = [
    // case, state, button label, pressed, icon, slider disabled
    ['audible', {}, 'Mute Nova', false, 'lucide-volume-2', false],
    ['muted', { disabled: { Nova: true } }, 'Unmute Nova', true, 'lucide-volume-x', true],
    ['listener deafened', { deaf: true }, 'Mute Nova', false, 'lucide-volume-x', true],
    ['own mic muted', { mute: true }, 'Mute Nova', false, 'lucide-volume-2', false],
  ];
  it.each(members)('a member, %s', (_, changes, label, pressed, icon, off) => {
    render(<LevelRow model={testModel(changes)} entry="Nova" />);
    const button = screen.getByRole('button');
    expect(button.getAttribute('aria-label')).toBe(label);
    expect(button.title).toBe(label);
    expect(button.getAttribute('aria-pressed')).toBe(String(pressed));
    expect(button.querySelector('svg')?.classList.contains(icon)).toBe(true);
    expect(slider().getAttribute('aria-label')).toBe('Nova level');
    expect(slider().hasAttribute('disabled')).toBe(off);
  });

  it("a member's button flips the member's entry of disabled", () => {
    const model = testModel({ disabled: { 1: true } });
    render(<LevelRow model={model} entry="Quinn" />);
    fireEvent.click(screen.getByRole('button', { name: 'Mute Quinn' }));
    expect(model.ops.set).toHaveBeenCalledWith('disabled', { 1: true, Quinn: true });
  });
});

describe('waveform', () => {
  const bars = (container: Element) =>
    [...container.querySelectorAll('.wave > span')] as HTMLElement[];

  it('154 bars hidden from assistive technology, with shape heights and staggered delays', () => {
    const { container } = render(<Waveform active />);
    const wave = container.firstElementChild!;
    expect(wave.className).toBe('wave on');
    expect(wave.getAttribute('aria-hidden')).toBe('true');
    const all = bars(container);
    expect(all).toHaveLength(154);
    const height = (n: number) => all[n]!.style.getPropertyValue('--h');
    expect([height(0), height(54), height(87), height(153)]).toEqual([
      '3%',
      '67.79%',
      '84.41%',
      '4.01%',
    ]);
    const tallest = Math.max(...all.map((bar) => parseFloat(bar.style.getPropertyValue('--h'))));
    expect(tallest).toBe(84.41);
    expect(all[0]!.style.animationDelay).toBe('0s');
    expect(all[1]!.style.animationDelay).toBe('-0.071s');
    expect(all[153]!.style.animationDelay).toBe('-10.863s');
  });

  it('at rest keeps the bars but drops the active class', () => {
    const { container } = render(<Waveform active={false} />);
    expect(container.firstElementChild?.className).toBe('wave');
    expect(bars(container)).toHaveLength(154);
  });
});

describe('radio cues switch', () => {
  it.each<[ChannelIndex, { 1: boolean; 2: boolean }, boolean, { 1: boolean; 2: boolean }]>([
    [1, { 1: true, 2: true }, true, { 1: false, 2: true }],
    [2, { 1: true, 2: true }, true, { 1: true, 2: false }],
    [2, { 1: true, 2: false }, false, { 1: true, 2: true }],
  ])('channel %i with %o: pressed %s, a click stores %o', (channel, cues, pressed, next) => {
    const model = testModel({ sound: { tail: 150, cues, suppression: 'Standard' } }, 'lab');
    render(<CuesToggle model={model} channel={channel} />);
    const button = screen.getByRole('button', { name: 'Radio cues' });
    expect(button.getAttribute('aria-pressed')).toBe(String(pressed));
    fireEvent.click(button);
    expect(model.ops.setSound).toHaveBeenCalledWith('cues', next);
  });

  it('is not offered on the squad channel', () => {
    render(<CuesToggle model={testModel({}, 'lab')} channel={0} />);
    expect(screen.queryByRole('button', { name: 'Radio cues' })).toBeNull();
  });
});
