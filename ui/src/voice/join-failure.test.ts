import * as livekit from 'livekit-client';
import { describe, expect, it } from 'vitest';
import { connectionFailure, JOIN_FAILURES, microphoneFailure, unreachable } from './join-failure';

const text = (error: unknown) => (error instanceof Error ? error.message : error);

/** What Chromium rejects getUserMedia with; OverconstrainedError is no DOMException there. */
const overconstrained = Object.assign(new Error(''), {
  name: 'OverconstrainedError',
  constraint: 'deviceId',
});

describe('microphoneFailure', () => {
  const other = new DOMException('Invalid state', 'InvalidStateError');
  it.each([
    { name: 'NotFoundError', chosen: false, message: JOIN_FAILURES.noMicrophone },
    { name: 'NotFoundError', chosen: true, message: JOIN_FAILURES.microphoneGone },
    { name: 'NotAllowedError', chosen: false, message: JOIN_FAILURES.microphoneRefused },
    { name: 'NotAllowedError', chosen: true, message: JOIN_FAILURES.microphoneRefused },
    { name: 'NotReadableError', chosen: false, message: JOIN_FAILURES.microphoneBusy },
    { name: 'AbortError', chosen: true, message: JOIN_FAILURES.microphoneBusy },
  ])('$name with a device chosen: $chosen', ({ name, chosen, message }) => {
    expect(
      text(microphoneFailure(new DOMException('Requested device not found', name), chosen)),
    ).toBe(message);
  });

  it('names the chosen microphone gone when it can no longer be satisfied', () => {
    expect(text(microphoneFailure(overconstrained, true))).toBe(JOIN_FAILURES.microphoneGone);
  });

  it('leaves any other failure as it was', () => {
    expect(microphoneFailure(other, false)).toBe(other);
    expect(microphoneFailure('no', false)).toBe('no');
  });
});

describe('connectionFailure', () => {
  const URL = 'wss://voice.example.org:7443';
  const NOW = 1_700_000_000_000;
  it.each([
    {
      what: 'a server that cannot be reached, by its host and port',
      error: livekit.ConnectionError.serverUnreachable(
        'could not establish signal connection: Failed to fetch',
      ),
      expires: NOW + 1,
      message: unreachable('voice.example.org:7443'),
    },
    {
      what: 'a server that does not answer in time',
      error: livekit.ConnectionError.timeout(
        'could not establish signal connection: room connection has timed out',
      ),
      expires: NOW + 1,
      message: unreachable('voice.example.org:7443'),
    },
    {
      what: 'a pass refused before it expires: key and secret',
      error: livekit.ConnectionError.notAllowed('invalid token', 401),
      expires: NOW + 1,
      message: JOIN_FAILURES.refused,
    },
    {
      what: 'a pass refused once it has expired',
      error: livekit.ConnectionError.notAllowed('invalid token', 401),
      expires: NOW,
      message: JOIN_FAILURES.expired,
    },
    {
      what: 'a lab pass refused',
      error: livekit.ConnectionError.notAllowed('invalid token', 401),
      expires: undefined,
      message: JOIN_FAILURES.refused,
    },
  ])('$what', ({ error, expires, message }) => {
    expect(text(connectionFailure(error, URL, expires, livekit, NOW))).toBe(message);
  });

  it.each([
    livekit.ConnectionError.notAllowed('requested room does not exist', 404),
    livekit.ConnectionError.internal('could not establish pc connection'),
    new Error('Failed to fetch'),
  ])('leaves $message as it was', (error) => {
    expect(connectionFailure(error, URL, NOW + 1, livekit, NOW)).toBe(error);
  });
});
