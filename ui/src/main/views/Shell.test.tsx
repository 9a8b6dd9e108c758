// @vitest-environment happy-dom
import { act, cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import type { SessionState } from '../../voice/types';
import { renderShell } from '../../testing/shell';

afterEach(cleanup);

const texts = (root: ParentNode, selector: string) =>
  [...root.querySelectorAll(selector)].map((e) => e.textContent);
const memberRow = (container: ParentNode, name: string) =>
  [...container.querySelectorAll('.member')].find((row) =>
    row.querySelector('b')?.textContent?.startsWith(name),
  )!;
const hasMarker = (row: Element) =>
  row.querySelector(':scope > svg.lucide-audio-lines.orange') !== null;

describe('demo mode', () => {
  it('default screen: Nova on air over Shared Radio, marker on her row', () => {
    const { container } = renderShell();
    const radio = screen.getByRole('button', { name: /^Shared Radio/ });
    expect(radio.getAttribute('aria-pressed')).toBe('true');
    expect(radio.querySelector('code svg.lucide-audio-lines.orange')).not.toBeNull();
    expect(
      screen.getByRole('button', { name: /^Squad A/ }).querySelector('code svg.lucide-user'),
    ).not.toBeNull();

    const signal = container.querySelector('.signal')!;
    expect(signal.querySelector('p')?.textContent).toBe('Nova');
    expect(signal.querySelector('small')?.textContent).toBe('Shared Radio');
    expect(signal.querySelector('svg.lucide-arrow-down-left')).not.toBeNull();

    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Shared Radio');
    expect(container.querySelector('[aria-live="polite"]')?.textContent).toBe('Nova speaking');
    expect(container.querySelector('.panel .wave')?.className).toBe('wave on');
    expect(texts(container, '.member b')).toEqual(['Ivo (you)', 'Nova']);
    expect(hasMarker(memberRow(container, 'Nova'))).toBe(true);
    expect(hasMarker(memberRow(container, 'Ivo'))).toBe(false);
    expect(container.querySelector('.session')?.textContent).toBe('Derevu Vudev8 connected');
    expect(texts(container, '.meta > *')).toEqual(['Mouse 4', '2 members', 'Priority']);
    expect(screen.getByRole('heading', { name: 'Members (2)' })).toBeTruthy();
  });

  it('holding R transmits on Shared Radio; R and B together pause', () => {
    const { container, ops } = renderShell();
    act(() => ops.press('KeyR', 1));
    expect(screen.getByRole('status').textContent).toBe('TX · Shared Radio');
    expect(container.querySelector('.route')?.className).toBe('route tx');
    const signal = container.querySelector('.signal')!;
    expect(signal.querySelector('p')?.textContent).toBe('You');
    expect(signal.querySelector('small')?.textContent).toBe('Shared Radio');
    expect(signal.querySelector('svg.lucide-arrow-up-right')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Hold to talk to Shared Radio' }).className).toBe(
      'talk live',
    );
    expect(container.querySelector('[aria-live="polite"]')?.textContent).toBe('Transmitting · You');
    expect(hasMarker(memberRow(container, 'Ivo'))).toBe(true);

    act(() => ops.press('KeyB', 2));
    expect(screen.getByRole('status').textContent).toBe('TX paused');
    expect(container.querySelector('.route')?.className).toBe('route');
    expect(container.querySelector('[aria-live="polite"]')?.textContent).toBe('Nova speaking');
  });

  it.each([
    ['deafened', { deaf: true }],
    ['Shared Radio switched off', { disabled: { 1: true } }],
    ['Nova muted', { disabled: { Nova: true } }],
    ['Nova at level 0', { levels: { Nova: 0 } }],
  ])('quiet when %s', (_, changes) => {
    const { container } = renderShell(changes);
    expect(container.querySelector('.signal p')?.textContent).toBe('Quiet');
    expect(container.querySelector('.signal small')?.textContent).toBe('No incoming audio');
    expect(container.querySelector('[aria-live="polite"]')?.textContent).toBe('No one speaking');
    expect(container.querySelector('.panel .wave')?.className).toBe('wave');
  });

  it('the channel list selects the channel shown in the panel', () => {
    const { container } = renderShell();
    fireEvent.click(screen.getByRole('button', { name: /^All Players/ }));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('All Players');
    expect(texts(container, '.meta > *')).toEqual(['Mouse 5', '8 members']);
    expect(container.querySelectorAll('.member')).toHaveLength(8);
    expect(screen.getByRole('button', { name: /^All Players/ }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });
});

describe('view switcher', () => {
  const viewButtons = (container: ParentNode) =>
    [...container.querySelectorAll('header nav button')].map(
      (b) => `${b.textContent}:${b.getAttribute('aria-pressed')}`,
    );

  it('switches views, clearing held keys first in demo mode', () => {
    const { container, ops, state } = renderShell({ held: { KeyR: 'Mouse4' } });
    expect(viewButtons(container)).toEqual(['Console:true', 'Mixer:false', 'Compact:false']);
    fireEvent.click(screen.getByRole('button', { name: 'Mixer' }));
    expect(ops.clearHeld.mock.invocationCallOrder[0]).toBeLessThan(
      ops.set.mock.invocationCallOrder[0]!,
    );
    expect(state().held).toEqual({});
    expect(container.firstElementChild?.className).toBe('shell Mixer');
    expect(viewButtons(container)).toEqual(['Console:false', 'Mixer:true', 'Compact:false']);

    fireEvent.click(screen.getByRole('button', { name: 'Compact' }));
    expect(viewButtons(container)).toEqual(['Expand:false']);
    expect(
      container.querySelector('header nav svg.lucide-maximize2, header nav svg.lucide-maximize-2'),
    ).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Expand' }));
    expect(state().view).toBe('Console');
    expect(ops.clearHeld).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['the desktop window', 'desktop', ['Expand:false', ':false']],
    ['the lab browser, which cannot stay on top', 'lab', ['Expand:false']],
  ] as const)('Compact in %s: Expand and the pin', (_, mode, buttons) => {
    const { container } = renderShell({ view: 'Compact' }, mode);
    expect(viewButtons(container)).toEqual(buttons);
  });

  it('the pin button flips the pin and shows it pressed', () => {
    const { ops, state } = renderShell({ view: 'Compact' }, 'desktop');
    fireEvent.click(screen.getByRole('button', { name: 'Keep on top' }));
    expect(ops.setPinned).toHaveBeenCalledWith(true);
    expect(state().pinned).toBe(true);
    const pin = screen.getByRole('button', { name: 'Keep on top' });
    expect(pin.getAttribute('aria-pressed')).toBe('true');
    expect(pin.querySelector('svg.lucide-pin')).not.toBeNull();
    fireEvent.click(pin);
    expect(state().pinned).toBe(false);
  });

  it('keeps held keys when switching in a live mode', () => {
    const { ops, state } = renderShell({ status: 'Live', held: { KeyR: 'Mouse4' } }, 'lab');
    fireEvent.click(screen.getByRole('button', { name: 'Mixer' }));
    expect(ops.clearHeld).not.toHaveBeenCalled();
    expect(state().held).toEqual({ KeyR: 'Mouse4' });
  });

  it('only the Console view has the channel list, Now on air and members', () => {
    const { container } = renderShell({ view: 'Mixer' });
    const side = container.querySelector('.side')!;
    expect([...side.children].map((c) => c.className)).toEqual(['session']);
    expect(container.querySelector('.panel')).toBeNull();
    expect(container.querySelectorAll('.strip')).toHaveLength(3);
  });
});

describe('strips', () => {
  it('Mixer: pan row, priority, meters; Compact: waveform, no pan, priority or meter', () => {
    const { container } = renderShell({ view: 'Mixer' });
    const radio = container.querySelectorAll('.strip')[1]!;
    expect(radio.className).toBe('strip current');
    expect(container.querySelectorAll('.strip')[0]!.className).toBe('strip');
    expect(radio.querySelector('.heading')?.textContent).toBe('Shared RadioMouse 4');
    expect(radio.querySelector('.stripstatus span')?.textContent).toBe('Nova speaking');
    expect(texts(container, '.strip .stripstatus > span')).toEqual([
      'Quiet',
      'Nova speaking',
      'Quiet',
    ]);
    expect(radio.querySelector('.level')?.className).toBe('level vertical');
    expect(radio.querySelectorAll('.meter span')).toHaveLength(2);
    expect(texts(radio, '.pan button')).toEqual(['Left', 'Both', 'Right']);
    expect(radio.querySelector('.wave')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Compact' }));
    const compact = container.querySelectorAll('.strip')[1]!;
    expect(compact.querySelector('.wave')?.className).toBe('wave on');
    expect(container.querySelectorAll('.strip .wave')).toHaveLength(3);
    expect(compact.querySelector('.level')?.className).toBe('level');
    expect(container.querySelector('.pan, .priority, .meter')).toBeNull();
  });

  it('"Priority on" clears the priority everywhere', () => {
    const { container, state } = renderShell({ view: 'Mixer' });
    expect(texts(container, '.priority')).toEqual(['Set priority', 'Priority on', 'Set priority']);
    expect(screen.getByRole('button', { name: 'Priority on' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Priority on' }));
    expect(state().priority).toBeNull();
    expect(texts(container, '.priority')).toEqual(['Set priority', 'Set priority', 'Set priority']);
    fireEvent.click(screen.getByRole('button', { name: 'Console' }));
    expect(texts(container, '.meta > *')).toEqual(['Mouse 4', '2 members']);
  });

  it('"Set priority" moves the priority to its channel', () => {
    const { container, state } = renderShell({ view: 'Mixer' });
    fireEvent.click(
      within(container.querySelectorAll('.strip')[2] as HTMLElement).getByRole('button', {
        name: 'Set priority',
      }),
    );
    expect(state().priority).toBe(2);
    expect(texts(container, '.priority')).toEqual(['Set priority', 'Set priority', 'Priority on']);
  });

  const peaks = (strip: Element) =>
    [...strip.querySelectorAll('.meter span')].map((bar) =>
      (bar as HTMLElement).style.getPropertyValue('--peak'),
    );

  it.each([
    ['Left', ['69.6%', '0%']],
    ['Both', ['69.6%', '69.6%']],
    ['Right', ['0%', '69.6%']],
  ] as const)(
    'an active channel panned %s fills its meter bars to 0.87 of the level',
    (pan, fill) => {
      const { container } = renderShell({
        view: 'Mixer',
        pan: ['Both', pan, 'Both'],
        levels: { 1: 80 },
      });
      expect(peaks(container.querySelectorAll('.strip')[1]!)).toEqual(fill);
      expect(peaks(container.querySelectorAll('.strip')[0]!)).toEqual(['0%', '0%']);
    },
  );

  it('pan buttons set the pan of their channel', () => {
    const { container, state } = renderShell({ view: 'Mixer' });
    const radio = container.querySelectorAll('.strip')[1] as HTMLElement;
    fireEvent.click(within(radio).getByRole('button', { name: 'Left' }));
    expect(state().pan).toEqual(['Both', 'Left', 'Both']);
    expect(within(radio).getByRole('button', { name: 'Left' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    expect(within(radio).getByRole('button', { name: 'Both' }).getAttribute('aria-pressed')).toBe(
      'false',
    );
    expect(peaks(radio)).toEqual(['62.64%', '0%']);
  });
});

describe('live modes', () => {
  const session = (over: Partial<SessionState> = {}): SessionState => ({
    members: [
      [0, 2, 3],
      [0, 1],
      [0, 1, 2, 3, 5],
    ],
    speakers: [[], [], []],
    sending: -1,
    ...over,
  });

  it('before joining: Listen on, 0 connected, talk buttons disabled, Mic off', () => {
    const { container } = renderShell({}, 'lab');
    expect(container.querySelector('.session span')?.textContent).toBe('0 connected');
    expect(texts(container, '.listen')).toEqual(['Listen on']);
    expect(texts(container, '.channel code')).toEqual(['0', '0', '0']);
    for (const name of ['Shared Radio', 'All Players']) {
      expect(
        screen.getByRole('button', { name: `Hold to talk to ${name}` }).hasAttribute('disabled'),
      ).toBe(true);
    }
    expect(screen.getByRole('status').textContent).toBe('Mic off');
    fireEvent.click(screen.getByRole('button', { name: 'Mixer' }));
    expect(texts(container, '.listen')).toEqual(['Required', 'Listen on', 'Listen on']);
  });

  it.each([2, 3, 4, 5, 6, 7])(
    'seat %i sees two channels, All Players listen only, no talk buttons',
    (seat) => {
      const { container } = renderShell(
        { seat, selectedChannel: 0, status: 'Live', sessionState: session() },
        'lab',
      );
      const squad = seat < 5 ? 'Squad A' : 'Squad B';
      expect(
        [...container.querySelectorAll('.channel')].map(
          (b) => b.firstElementChild?.nextElementSibling?.textContent,
        ),
      ).toEqual([`${squad}Voice activation`, 'All PlayersListen only']);
      expect(container.querySelector('.keys')?.children).toHaveLength(0);
      fireEvent.click(screen.getByRole('button', { name: 'Mixer' }));
      expect(texts(container, '.strip .heading')).toEqual([
        `${squad}Voice activation`,
        'All PlayersListen only',
      ]);
    },
  );

  it('lab leader live: counts, key letters, a speaker on the squad channel', () => {
    const { container } = renderShell(
      {
        status: 'Live',
        selectedChannel: 0,
        sessionState: session({ speakers: [['Wren'], [], []] }),
      },
      'lab',
    );
    expect(container.querySelector('.session span')?.textContent).toBe('5 connected');
    expect(texts(container, '.channel small')).toEqual(['Voice activation', 'R', 'B']);
    expect(container.querySelector('[aria-live="polite"]')?.textContent).toBe('Wren speaking');
    expect(hasMarker(memberRow(container, 'Wren'))).toBe(true);
    expect(hasMarker(memberRow(container, 'Ellis'))).toBe(false);
    expect(container.querySelector('.signal p')?.textContent).toBe('Wren');
    expect(container.querySelector('.signal small')?.textContent).toBe('Squad A');
    expect(texts(container, '.listen')).toEqual(['Required']);
  });

  it.each(['lab', 'desktop'] as const)(
    'in %s mode a speaker with no seat name is passed over: Nova on air over Shared Radio',
    (mode) => {
      const { container } = renderShell(
        {
          status: 'Live',
          selectedChannel: 0,
          sessionState: session({ speakers: [[null], ['Nova'], []] }),
        },
        mode,
      );
      expect(container.querySelector('.signal p')?.textContent).toBe(
        mode === 'lab' ? 'Nova' : 'Player 2',
      );
      expect(container.querySelector('.signal small')?.textContent).toBe('Shared Radio');
      expect(container.querySelector('[aria-live="polite"]')?.textContent).toBe('No one speaking');
      expect(
        screen.getByRole('button', { name: /^Squad A/ }).querySelector('code svg.lucide-user'),
      ).not.toBeNull();
    },
  );

  it('a speaker with no seat name alone leaves Now on air quiet', () => {
    const { container } = renderShell(
      { status: 'Live', sessionState: session({ speakers: [[null], [], [null]] }) },
      'lab',
    );
    expect(container.querySelector('.signal p')?.textContent).toBe('Quiet');
    expect(container.querySelector('.signal small')?.textContent).toBe('No incoming audio');
  });

  it('invitation mode names: "You", then the typed name; aliases or "Player n" for others', () => {
    const live = {
      needsInvitation: true,
      status: 'Live' as const,
      selectedChannel: 0 as const,
      sessionState: session({ aliases: { 2: 'Mara' }, speakers: [['Wren', 'Ellis'], [], []] }),
    };
    const { container, ops } = renderShell(live, 'desktop');
    expect(container.querySelector('.self b')?.textContent).toBe('You');
    expect(texts(container, '.member b')).toEqual(['You (you)', 'Mara', 'Player 4']);
    expect(container.querySelector('[aria-live="polite"]')?.textContent).toBe(
      'Mara, Player 4 speaking',
    );
    expect(container.querySelectorAll('.member img')).toHaveLength(0);
    expect(container.querySelectorAll('.member > svg.lucide-user')).toHaveLength(3);
    expect(hasMarker(memberRow(container, 'Mara'))).toBe(true);
    expect(screen.getByRole('button', { name: 'Mute Wren' })).toBeTruthy();
    expect(screen.getByRole('slider', { name: 'Wren level' })).toBeTruthy();
    act(() => ops.set('displayName', '  Kestrel '));
    expect(container.querySelector('.self b')?.textContent).toBe('Kestrel');
  });

  it('a deafened player: route, mute button, member sliders and speaker icons', () => {
    const { container } = renderShell(
      { status: 'Live', deaf: true, selectedChannel: 0, sessionState: session() },
      'lab',
    );
    expect(screen.getByRole('status').textContent).toBe('Deafened');
    const mute = screen.getByRole('button', { name: 'Mute mic' });
    expect(mute.hasAttribute('disabled')).toBe(true);
    expect(mute.getAttribute('aria-pressed')).toBe('true');
    const sliders = [...container.querySelectorAll('.member input[type=range]')];
    expect(sliders.map((s) => s.getAttribute('aria-label'))).toEqual([
      'Mic input level',
      'Wren level',
      'Ellis level',
    ]);
    expect(sliders.every((s) => s.hasAttribute('disabled'))).toBe(true);
    for (const name of ['Wren', 'Ellis']) {
      const button = screen.getByRole('button', { name: `Mute ${name}` });
      expect(button.querySelector('svg.lucide-volume-x')).not.toBeNull();
    }
  });
});
