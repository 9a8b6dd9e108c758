import { describe, expect, it } from 'vitest';
import { DEFAULT_TALK_KEYS, TALK_KEYS_ITEM, readTalkKeys, writeTalkKeys } from './storage';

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
