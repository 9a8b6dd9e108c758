// Put into a product window before its join: keeps the window's peer connections, from the time
// it runs, to read the listener's receive statistics (bench/desktop-voice.bench.ts through
// bench/window-clicks.ts, bench/busy-game.bench.ts on its own).

export interface Receiving {
  /** Samples the engine's jitter buffer made up for lost or late audio. */
  concealed: number;
  received: number;
  /** Mean time a sample waited in the jitter buffer, in ms. */
  bufferMs: number;
}

declare global {
  interface Window {
    /** Summed over the received audio of every open peer connection of the window. */
    receiving(): Promise<Receiving>;
  }
}

const connections: RTCPeerConnection[] = [];

const NativeConnection = RTCPeerConnection;
window.RTCPeerConnection = class extends NativeConnection {
  constructor(config?: RTCConfiguration) {
    super(config);
    connections.push(this);
  }
} as typeof RTCPeerConnection;

window.receiving = async () => {
  const total = { concealed: 0, received: 0, bufferMs: 0, emitted: 0 };
  for (const connection of connections) {
    if (connection.connectionState === 'closed') continue;
    (await connection.getStats()).forEach((report) => {
      if (report.type !== 'inbound-rtp' || report.kind !== 'audio') return;
      total.concealed += report.concealedSamples ?? 0;
      total.received += report.totalSamplesReceived ?? 0;
      total.bufferMs += 1000 * (report.jitterBufferDelay ?? 0);
      total.emitted += report.jitterBufferEmittedCount ?? 0;
    });
  }
  return {
    concealed: total.concealed,
    received: total.received,
    bufferMs: total.emitted ? total.bufferMs / total.emitted : 0,
  };
};
