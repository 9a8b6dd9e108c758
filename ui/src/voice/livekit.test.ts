import { describe, expect, it } from 'vitest';
import { parsed } from './livekit';

/** A document in the given state whose parsing the test ends. */
function documentIn(readyState: DocumentReadyState) {
  const doc = Object.assign(new EventTarget(), { readyState });
  const finish = () => {
    doc.readyState = 'interactive';
    doc.dispatchEvent(new Event('DOMContentLoaded'));
  };
  return { doc: doc as unknown as Document, finish };
}

const settled = async (promise: Promise<void>) => {
  let done = false;
  void promise.then(() => (done = true));
  await new Promise((resolve) => setTimeout(resolve, 10));
  return done;
};

describe('the inert library elements', () => {
  it('are read only once the document is parsed, not while its end still arrives', async () => {
    const { doc, finish } = documentIn('loading');
    const waiting = parsed(doc);
    expect(await settled(waiting)).toBe(false);
    finish();
    expect(await settled(waiting)).toBe(true);
  });

  it.each(['interactive', 'complete'] as const)(
    'are read at once in a document %s',
    async (state) => {
      expect(await settled(parsed(documentIn(state).doc))).toBe(true);
    },
  );
});
