import { describe, expect, it } from 'vitest';
import type { Command, HostCommands, HostEvents } from './host';
import { fakeHost } from './testing/host';

const PASSES = Array.from({ length: 8 }, (_, seat) => `pass${seat}`);

const ARGS = {
  local_lab: {},
  bindings: { keys: ['F9', 'F10'], mouse: true },
  invites: { key: 'APIkey', secret: 'secret' },
  diagnostic: { message: 'start' },
  take_invitation: {},
  keep_on_top: { on: true },
  copy_secret: { text: 'HL2~wss://a.example~key~pass' },
  invitation_server: { url: 'wss://a.example' },
} satisfies { [K in Command]: HostCommands[K]['args'] };

describe('host commands', () => {
  const fitting: [Command, unknown][] = [
    ['local_lab', true],
    ['local_lab', false],
    ['bindings', null],
    ['bindings', ['Ctrl+Alt+R', 'F8']],
    ['invites', PASSES],
    ['diagnostic', false],
    ['take_invitation', 'HL2~code'],
    ['take_invitation', null],
    ['keep_on_top', null],
    ['copy_secret', null],
    ['invitation_server', null],
  ];
  it.each(fitting)('%s hands its arguments on and answers %j', async (name, answer) => {
    const fake = fakeHost({ [name]: answer });
    await expect(fake.host.invoke(name, ARGS[name] as never)).resolves.toEqual(answer);
    expect(fake.calls).toEqual([{ name, args: ARGS[name] }]);
  });

  const misfits: [Command, unknown, string][] = [
    ['local_lab', 'true', 'The desktop host answered local_lab without a yes or no.'],
    ['local_lab', null, 'The desktop host answered local_lab without a yes or no.'],
    ...[false, ['F8'], ['F8', 9], 'F8'].map((answer): [Command, unknown, string] => [
      'bindings',
      answer,
      'The desktop host answered bindings with neither null nor two triggers.',
    ]),
    ['invites', PASSES.slice(1), 'The desktop host answered invites without eight seat passes.'],
    [
      'invites',
      [...PASSES, 'pass8'],
      'The desktop host answered invites without eight seat passes.',
    ],
    [
      'invites',
      [...PASSES.slice(1), 7],
      'The desktop host answered invites without eight seat passes.',
    ],
    ['invites', PASSES.join('~'), 'The desktop host answered invites without eight seat passes.'],
    ['diagnostic', 1, 'The desktop host answered diagnostic without a yes or no.'],
    ['take_invitation', 0, 'The desktop host answered take_invitation without a text.'],
    ['keep_on_top', true, 'The desktop host answered keep_on_top with a value.'],
    ['copy_secret', true, 'The desktop host answered copy_secret with a value.'],
    ['invitation_server', '', 'The desktop host answered invitation_server with a value.'],
  ];
  it.each(misfits)('%s answering %j fails with what came instead', async (name, answer, text) => {
    const fake = fakeHost({ [name]: answer });
    await expect(fake.host.invoke(name, ARGS[name] as never)).rejects.toThrow(text);
  });

  it('passes a refusal on as the host worded it', async () => {
    const fake = fakeHost({ invites: () => Promise.reject('Check the project API key.') });
    await expect(fake.host.invoke('invites', ARGS.invites)).rejects.toBe(
      'Check the project API key.',
    );
  });
});

describe('host events', () => {
  const cases: [keyof HostEvents, unknown, boolean][] = [
    ['talk-key', [1, true], true],
    ['talk-key', [2, false], true],
    ['talk-key', [3, true], false],
    ['talk-key', [0, false], false],
    ['talk-key', ['1', true], false],
    ['talk-key', [1, 'true'], false],
    ['talk-key', [1], false],
    ['talk-key', [1, true, 0], false],
    ['talk-key', { 0: 1, 1: true }, false],
    ['talk-mouse', 0, true],
    ['talk-mouse', 3, true],
    ['talk-mouse', '3', false],
    ['talk-mouse', null, false],
    ['invitation', null, true],
    ['invitation', 'HL2~code', false],
  ];
  it.each(cases)('%s %j reaches the page: %s', async (event, payload, delivered) => {
    const fake = fakeHost();
    const heard: unknown[] = [];
    await fake.host.listen(event, (value) => heard.push(value));
    fake.emit(event, payload);
    expect(heard).toEqual(delivered ? [payload] : []);
  });
});
