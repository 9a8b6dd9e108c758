// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import type { ControllerState, Status } from '../model';
import { renderShell, testModel, type Mode } from '../../testing/shell';
import { JoinBar } from './JoinBar';

afterEach(cleanup);

const bar = (changes: Partial<ControllerState>, mode: Mode) => {
  const model = testModel(changes, mode);
  const { container } = render(
    <JoinBar model={model} devicePicker={<details class="devices" />} />,
  );
  return { model, join: container.querySelector('.join')! };
};
const desktop = (changes: Partial<ControllerState> = {}) =>
  bar({ needsInvitation: true, ...changes }, 'desktop');

describe('join bar', () => {
  const first: [Mode, Status, string, string][] = [
    ['lab', 'Offline', 'Browser · Offline', 'Join with mic'],
    ['lab', 'Joining', 'Browser · Joining', 'Cancel'],
    ['lab', 'Live', 'Browser · Live', 'Leave'],
    ['desktop', 'Live', 'Desktop · Live', 'Leave'],
  ];
  it.each(first)('%s %s: first text and first button', (mode, status, text, button) => {
    const { join } = bar({ status, needsInvitation: mode === 'desktop' }, mode);
    expect(join.firstElementChild?.textContent).toBe(text);
    expect(join.querySelector('button')?.textContent).toBe(button);
  });

  it('the join button joins while offline, and leaves with no message otherwise', () => {
    const offline = bar({}, 'lab');
    fireEvent.click(within(offline.join as HTMLElement).getByRole('button'));
    expect(offline.model.ops.join).toHaveBeenCalledTimes(1);
    cleanup();
    for (const status of ['Joining', 'Live'] as const) {
      const { model, join } = bar({ status }, 'lab');
      fireEvent.click(join.querySelector('button')!);
      expect(model.ops.leave).toHaveBeenCalledWith();
      cleanup();
    }
  });

  it('shows the alert line only when there is an alert', () => {
    bar({}, 'lab');
    expect(screen.queryByRole('alert')).toBeNull();
    cleanup();
    bar({ alert: 'Microphone unavailable.' }, 'lab');
    expect(screen.getByRole('alert').textContent).toBe('Microphone unavailable.');
  });

  it('lab: the Player list holds the eight seats and chooses a seat', () => {
    const { model } = bar({}, 'lab');
    const list = screen.getByRole('combobox', { name: 'Player' }) as HTMLSelectElement;
    expect([...list.options].map((o) => o.textContent)).toEqual([
      'Ivo · Squad A',
      'Nova · Squad B',
      'Wren · Squad A',
      'Ellis · Squad A',
      'Dale · Squad A',
      'Quinn · Squad B',
      'Blake · Squad B',
      'Rowan · Squad B',
    ]);
    expect(list.value).toBe('0');
    list.value = '5';
    fireEvent.change(list);
    expect(model.ops.chooseSeat).toHaveBeenCalledWith(5);
    expect(screen.queryByRole('textbox', { name: 'Display name' })).toBeNull();
    expect(screen.queryByLabelText('Mouse 4/5')).toBeNull();
  });

  it.each(['Joining', 'Live'] as const)('lab: the Player list is disabled while %s', (status) => {
    bar({ status }, 'lab');
    expect(screen.getByRole('combobox', { name: 'Player' }).hasAttribute('disabled')).toBe(true);
  });

  it('desktop: the display name field edits the name, the picker shows only while offline', () => {
    const { model, join } = desktop({ displayName: 'Ma' });
    const field = screen.getByRole('textbox', { name: 'Display name' }) as HTMLInputElement;
    expect(field.placeholder).toBe('Display name');
    expect(field.maxLength).toBe(24);
    expect(field.value).toBe('Ma');
    field.value = 'Mara';
    fireEvent.input(field);
    expect(model.ops.set).toHaveBeenCalledWith('displayName', 'Mara');
    expect(join.querySelector('details.devices')).not.toBeNull();
    expect(screen.queryByRole('combobox', { name: 'Player' })).toBeNull();
    cleanup();
    for (const status of ['Joining', 'Live'] as const) {
      const busy = desktop({ status });
      expect(busy.join.querySelector('details.devices')).toBeNull();
      expect(screen.getByRole('textbox', { name: 'Display name' }).hasAttribute('disabled')).toBe(
        true,
      );
      cleanup();
    }
  });

  it('desktop leader: shortcut boxes offer the nine shortcuts and change a talk key', () => {
    const { model } = desktop({ talkKeys: ['F6', 'Ctrl+Shift+B'] });
    const radio = screen.getByRole('combobox', { name: 'Radio' }) as HTMLSelectElement;
    const all = screen.getByRole('combobox', { name: 'All' }) as HTMLSelectElement;
    expect([...radio.options].map((o) => o.value)).toEqual([
      'Ctrl+Shift+R',
      'Ctrl+Shift+B',
      'F6',
      'F7',
      'F8',
      'F9',
      'F10',
      'F11',
      'F12',
    ]);
    expect(radio.value).toBe('F6');
    expect(all.value).toBe('Ctrl+Shift+B');
    all.value = 'F12';
    fireEvent.change(all);
    expect(model.ops.setTalkKey).toHaveBeenCalledWith(1, 'F12');
  });

  const leaderControls: [Status, 'enabled' | 'disabled' | 'absent', 'enabled' | 'disabled'][] = [
    ['Offline', 'enabled', 'enabled'],
    ['Joining', 'disabled', 'disabled'],
    ['Live', 'absent', 'disabled'],
  ];
  it.each(leaderControls)(
    'desktop leader %s: shortcut boxes %s, Mouse 4/5 %s',
    (status, keys, mouse) => {
      desktop({ status });
      const radio = screen.queryByRole('combobox', { name: 'Radio' });
      const all = screen.queryByRole('combobox', { name: 'All' });
      if (keys === 'absent') {
        expect(radio).toBeNull();
        expect(all).toBeNull();
      } else {
        expect(radio?.hasAttribute('disabled')).toBe(keys === 'disabled');
        expect(all?.hasAttribute('disabled')).toBe(keys === 'disabled');
      }
      const tick = screen.getByRole('checkbox', { name: 'Mouse 4/5' });
      expect(tick.hasAttribute('disabled')).toBe(mouse === 'disabled');
    },
  );

  it('desktop: the Mouse 4/5 box shows and sets the option', () => {
    const { model } = desktop({ mouseTalk: true });
    const tick = screen.getByRole('checkbox', { name: 'Mouse 4/5' }) as HTMLInputElement;
    expect(tick.checked).toBe(true);
    fireEvent.click(tick);
    expect(model.ops.set).toHaveBeenCalledWith('mouseTalk', false);
  });

  it('desktop player seats get neither shortcut boxes nor the mouse option', () => {
    desktop({ seat: 4, selectedChannel: 0 });
    expect(screen.queryByRole('combobox', { name: 'Radio' })).toBeNull();
    expect(screen.queryByRole('checkbox', { name: 'Mouse 4/5' })).toBeNull();
  });
});

describe('shell bars', () => {
  it('orders header, session bar, join bar, body and footer', () => {
    const { container } = renderShell({ needsInvitation: true, access: null }, 'desktop', {
      sessionBar: <div class="invite-bar" />,
    });
    const shell = container.firstElementChild!;
    expect(shell.className).toBe('shell Console');
    expect([...shell.children].map((c) => c.tagName.toLowerCase() + '.' + c.className)).toEqual([
      'header.',
      'div.invite-bar',
      'div.join',
      'div.body',
      'footer.',
    ]);
  });

  it('demo mode has no session bar and no join bar, and shows the Demo badge', () => {
    const { container } = renderShell({}, 'demo', { sessionBar: <div class="invite-bar" /> });
    expect(container.querySelector('.invite-bar')).toBeNull();
    expect(container.querySelector('.join')).toBeNull();
    expect(container.querySelector('header .demo')?.textContent).toBe('Demo');
  });

  it('the lab has the join bar, no session bar and no Demo badge', () => {
    const { container } = renderShell({}, 'lab', { sessionBar: <div class="invite-bar" /> });
    expect(container.querySelector('.invite-bar')).toBeNull();
    expect(container.querySelector('.join')).not.toBeNull();
    expect(container.querySelector('.demo')).toBeNull();
  });
});

describe('release tail', () => {
  it.each<[Mode, Status]>([
    ['desktop', 'Offline'],
    ['desktop', 'Live'],
    ['lab', 'Live'],
  ])('%s %s: a leader chooses it beside the talk keys, and it changes at once', (mode, status) => {
    const { model } = bar({ status, needsInvitation: mode === 'desktop' }, mode);
    const choice = screen.getByRole('combobox', { name: 'Release tail' }) as HTMLSelectElement;
    expect([...choice.options].map((o) => o.textContent)).toEqual([
      'Off',
      '100 ms',
      '150 ms',
      '250 ms',
      '400 ms',
    ]);
    expect(choice.value).toBe('150');
    fireEvent.change(choice, { target: { value: '400' } });
    expect(model.ops.setSound).toHaveBeenCalledWith('tail', 400);
  });

  it('is not offered to a seat without talk keys', () => {
    desktop({ seat: 3 });
    expect(screen.queryByRole('combobox', { name: 'Release tail' })).toBeNull();
  });
});
