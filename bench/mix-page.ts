// Browser entry of the mix benchmark: a session's receive mixer on a context of its own, fed 21
// received tracks as eight seats in three rooms would give it (seven others in each room), timed
// per mix() against the floor: the 21 meter reads alone that any mix has to make.
import type { ChannelIndex, SeatName } from '../ui/src/session/seats';
import { SEAT_NAMES } from '../ui/src/session/seats';
import { SAMPLE_RATE } from '../ui/src/voice/audio-graph';
import { ReceiveMixer, type ReceivedTrack } from '../ui/src/voice/mixer';
import type { SessionSettings } from '../ui/src/session/settings';

export interface MixFigures {
  feeds: number;
  /** Median microseconds per call over the rounds. */
  mix: number;
  floor: number;
}

declare global {
  interface Window {
    mixBench(settings: SessionSettings, calls: number, rounds: number): Promise<MixFigures>;
  }
}

/** A live track: an oscillator of another context, loud for some seats and silent for others. */
function track(source: AudioContext, k: number): ReceivedTrack {
  const tone = new OscillatorNode(source, { frequency: 200 + 37 * k });
  const level = new GainNode(source, { gain: k % 3 === 0 ? 0.3 : 0 });
  const destination = source.createMediaStreamDestination();
  tone.connect(level).connect(destination);
  tone.start();
  const [media] = destination.stream.getAudioTracks();
  return { kind: 'audio', mediaStreamTrack: media, attach: () => new Audio(), detach: () => [] };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

window.mixBench = async (settings, calls, rounds) => {
  const ctx = new AudioContext({ sampleRate: SAMPLE_RATE });
  const mixer = new ReceiveMixer(ctx);
  const source = new AudioContext();
  let k = 0;
  for (const i of [0, 1, 2] as ChannelIndex[]) {
    for (const name of SEAT_NAMES.slice(1) as SeatName[]) mixer.add(i, track(source, k++), name);
  }
  mixer.mix(settings);
  // Let the meters fill with real samples first.
  await new Promise((resolve) => setTimeout(resolve, 500));
  const meters = mixer.feeds().map((f) => ({ meter: f.meter, buf: f.buf }));
  const mix: number[] = [];
  const floor: number[] = [];
  for (let round = 0; round < rounds; round++) {
    let start = performance.now();
    for (let c = 0; c < calls; c++) mixer.mix(settings);
    mix.push(((performance.now() - start) * 1000) / calls);
    start = performance.now();
    for (let c = 0; c < calls; c++) for (const m of meters) m.meter.getFloatTimeDomainData(m.buf);
    floor.push(((performance.now() - start) * 1000) / calls);
    // A real tick comes every 100 ms; give the audio thread its time between rounds.
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  mixer.close();
  await Promise.all([ctx.close(), source.close()]);
  return { feeds: meters.length, mix: median(mix), floor: median(floor) };
};
