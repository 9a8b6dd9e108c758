import { describe, expect, it } from 'vitest';
import {
  DEFAULT_SOUND,
  DEFAULT_TALK_KEYS,
  SOUND_ITEM,
  TALK_KEYS_ITEM,
  readSound,
  readTalkKeys,
  writeSound,
  writeTalkKeys,
} from './storage';

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (n) => [...items.keys()][n] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, value),
  };
}

describe('halvane.keys', () => {
  it.each([
    ['nothing stored', undefined],
    ['text that is not JSON', '[F6, F7'],
    ['a list of one', '["F6"]'],
    ['a list of three', '["F6","F7","F8"]'],
    ['a list with a number', '["F6",7]'],
    ['an object', '{"0":"F6","1":"F7"}'],
    ['null', 'null'],
  ])('falls back to the defaults with %s', (_, stored) => {
    const storage = memoryStorage(stored === undefined ? {} : { [TALK_KEYS_ITEM]: stored });
    expect(readTalkKeys(storage)).toEqual(DEFAULT_TALK_KEYS);
  });

  it('reads back the pair it wrote', () => {
    const storage = memoryStorage();
    writeTalkKeys(storage, ['F9', 'Ctrl+Shift+B']);
    expect(storage.getItem(TALK_KEYS_ITEM)).toBe('["F9","Ctrl+Shift+B"]');
    expect(readTalkKeys(storage)).toEqual(['F9', 'Ctrl+Shift+B']);
  });

  it('works without storage', () => {
    expect(readTalkKeys(null)).toEqual(DEFAULT_TALK_KEYS);
  });
});

describe('halvane.sound', () => {
  it.each([
    ['nothing stored', undefined, DEFAULT_SOUND],
    ['text that is not JSON', '{tail:', DEFAULT_SOUND],
    ['a list', '[400]', DEFAULT_SOUND],
    ['a tail that is no choice', '{"tail":300}', DEFAULT_SOUND],
    ['a tail as text', '{"tail":"400"}', DEFAULT_SOUND],
    ['an unknown suppression', '{"suppression":"Max"}', DEFAULT_SOUND],
    [
      'one cue switch and the tail',
      '{"tail":0,"cues":{"2":false}}',
      { ...DEFAULT_SOUND, tail: 0, cues: { 1: true, 2: false } },
    ],
    [
      'every choice',
      '{"tail":400,"cues":{"1":false,"2":false},"suppression":"Strong"}',
      { tail: 400, cues: { 1: false, 2: false }, suppression: 'Strong' },
    ],
  ])('reads %s', (_, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [SOUND_ITEM]: stored });
    expect(readSound(storage)).toEqual(expected);
  });

  it('reads back what it wrote, beside the talk keys', () => {
    const storage = memoryStorage();
    writeTalkKeys(storage, ['F9', 'F10']);
    const choices = { tail: 250, cues: { 1: false, 2: true }, suppression: 'Strong' } as const;
    writeSound(storage, choices);
    expect(readSound(storage)).toEqual(choices);
    expect(readTalkKeys(storage)).toEqual(['F9', 'F10']);
    expect(readSound(null)).toEqual(DEFAULT_SOUND);
  });
});
