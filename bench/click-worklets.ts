// The audio worklets of the click-train benchmarks: a click (a 5 ms burst at 1 kHz) every half
// second, and an onset detector. Each posts the wall-clock time in ms, read on the audio thread.
export const WORKLETS = `
class Clicks extends AudioWorkletProcessor {
  constructor() { super(); this.n = 0; }
  process(_, outputs) {
    const out = outputs[0][0];
    for (let k = 0; k < out.length; k++, this.n++) {
      const phase = this.n % 24000;
      if (phase === 0) this.port.postMessage(Date.now());
      out[k] = phase < 240 ? 0.5 * Math.sin((2 * Math.PI * 1000 * phase) / sampleRate) : 0;
    }
    return true;
  }
}
registerProcessor('clicks', Clicks);
class Onsets extends AudioWorkletProcessor {
  constructor() { super(); this.quiet = Infinity; }
  process(inputs) {
    const x = inputs[0][0];
    if (!x) return true;
    for (let k = 0; k < x.length; k++) {
      if (Math.abs(x[k]) > 0.05) {
        if (this.quiet > 9600) this.port.postMessage(Date.now());
        this.quiet = 0;
      } else this.quiet++;
    }
    return true;
  }
}
registerProcessor('onsets', Onsets);
`;
