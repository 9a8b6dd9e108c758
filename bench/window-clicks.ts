// Put into a product window before its join (bench/desktop-voice.bench.ts): the window's own
// session and console run as a player's do, with a click train (a 5 ms burst at 1 kHz every half
// second) where the microphone would be, or with every received voice stamped at each onset. Both
// sides stamp in the audio render thread with the wall clock, so a busy page thread delays no
// stamp. The window's peer connections are kept to read the listener's receive statistics
// (`window.receiving`).

import { WORKLETS } from './click-worklets';
import './window-receiving';

export interface WindowClicks {
  /** The next microphone capture is the click train. */
  speakClicks(): void;
  /** Every voice the window's audio graph receives from now on is stamped at each onset. */
  stampOnsets(): void;
  /** Wall-clock stamps in ms: clicks made here, onsets heard here. */
  stamps(): { sent: number[]; heard: number[] };
  reset(): void;
}

declare global {
  interface Window {
    clicks: WindowClicks;
  }
}

let sent: number[] = [];
let heard: number[] = [];
const captured = new Set<string>();

const loaded = new WeakMap<BaseAudioContext, Promise<void>>();
function withWorklets(ctx: BaseAudioContext): Promise<void> {
  let done = loaded.get(ctx);
  if (!done) {
    const address = URL.createObjectURL(new Blob([WORKLETS], { type: 'text/javascript' }));
    done = ctx.audioWorklet.addModule(address).finally(() => URL.revokeObjectURL(address));
    loaded.set(ctx, done);
  }
  return done;
}

const getUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
navigator.mediaDevices.getUserMedia = async (constraints) => {
  const stream = await getUserMedia(constraints);
  captured.add(stream.id);
  return stream;
};

window.clicks = {
  speakClicks() {
    navigator.mediaDevices.getUserMedia = async () => {
      const ctx = new AudioContext({ sampleRate: 48000 });
      await withWorklets(ctx);
      const clicks = new AudioWorkletNode(ctx, 'clicks', {
        numberOfInputs: 0,
        outputChannelCount: [1],
      });
      clicks.port.onmessage = (event: MessageEvent<number>) => sent.push(event.data);
      const destination = ctx.createMediaStreamDestination();
      clicks.connect(destination);
      captured.add(destination.stream.id);
      return destination.stream;
    };
  },
  stampOnsets() {
    const create = AudioContext.prototype.createMediaStreamSource;
    AudioContext.prototype.createMediaStreamSource = function (stream) {
      const source = create.call(this, stream);
      if (!captured.has(stream.id)) {
        void withWorklets(this).then(() => {
          const onsets = new AudioWorkletNode(this, 'onsets', { numberOfOutputs: 0 });
          onsets.port.onmessage = (event: MessageEvent<number>) => heard.push(event.data);
          source.connect(onsets);
        });
      }
      return source;
    };
  },
  stamps: () => ({ sent: [...sent], heard: [...heard] }),
  reset() {
    sent = [];
    heard = [];
  },
};
