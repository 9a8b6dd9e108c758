// What a voice session says when it cannot start or has to end.
export const MESSAGES = {
  captureUnavailable: 'WebRTC capture unavailable in this window. Open the local browser client.',
  seatUnavailable: 'Seat unavailable',
  disconnected: 'Disconnected',
  microphoneGone: 'Microphone disconnected',
  interrupted: 'Connection interrupted. Rejoin to enable the mic.',
  roomDisconnected: 'Room disconnected',
  timedOut: 'Talk key timed out. Release and rejoin.',
  paused: 'Session paused. Rejoin to resume.',
  audioStopped: 'Audio stopped. Rejoin to hear and talk again.',
  suppressorFailed:
    'Strong noise suppression could not start. Choose Standard under Audio devices and join again.',
} as const;
