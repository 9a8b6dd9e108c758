// The transmit gate: copies each microphone block to at most one of three outputs, under a lease that
// the interface thread renews, with voice activation on the squad output and a limit on held keys.
//
// GateLogic's source text is also the audio worklet module's (GATE_SOURCE below), so the code on
// the render thread is the code the tests drive. The class may therefore refer to nothing outside its
// own body: its constants are set first thing in the constructor. Times are seconds on the audio
// context's clock. NaN stands for "none" on time fields: every comparison with it is false, and the
// field stays a plain number on the render thread.

/** What the gate posts back: "expired" once on its time-out, or the output it now writes (-1 to 2). */
export type GateReport = 'expired' | number;

export interface GatePort {
  postMessage(report: GateReport): void;
}

export class GateLogic {
  /** A message is valid for this long after it arrives. */
  readonly leaseSeconds: number;
  /** Longest continuous run of held-key routes (1 and 2). */
  readonly limitSeconds: number;
  /** A block's mean power must be strictly above this to count as speech. */
  readonly threshold: number;
  /** The squad output stays open this long after the start of the last block of speech. */
  readonly holdSeconds: number;

  /** Route index of the last message. */
  route: number;
  /** Target last posted. */
  last: number;
  /** First message of the current run of held-key routes, or NaN. */
  started: number;
  /** Set when a held key reaches the limit and never cleared; from then on nothing is written. */
  expired: boolean;
  /** End of the voice-activation hold. */
  until: number;
  /** Arrival of the last message plus the lease, or NaN before the first message. */
  lease: number;
  /** Output a released talk key keeps writing until `tailEnd`, so that its last word goes out. */
  tailRoute: number;
  /** End of the release tail, or NaN. */
  tailEnd: number;
  private readonly port: GatePort;

  constructor(port: GatePort) {
    this.leaseSeconds = 1.5;
    this.limitSeconds = 60;
    this.threshold = 0.000035;
    this.holdSeconds = 0.23;

    this.port = port;
    this.route = -1;
    this.last = -1;
    this.started = NaN;
    this.expired = false;
    this.until = 0;
    this.lease = NaN;
    this.tailRoute = -1;
    this.tailEnd = NaN;
  }

  /**
   * A message from the interface thread; anything but 0, 1 or 2 routes nowhere. `tail` (seconds)
   * is how long a held-key route that this message leaves keeps its output; any other change of
   * route ends a tail at once.
   */
  receive(route: unknown, now: number, tail: unknown = 0): void {
    const r = route === 0 || route === 1 || route === 2 ? route : -1;
    if (r !== this.route) {
      // Any change of route closes the voice-activation hold.
      this.until = 0;
      const keep = typeof tail === 'number' && tail > 0 && this.route > 0 && r <= 0;
      this.tailRoute = keep ? this.route : -1;
      // The tail never runs past the held-key limit of the run it ends.
      this.tailEnd = keep ? Math.min(now + tail, this.started + this.limitSeconds) : NaN;
    }
    if (r > 0) {
      if (Number.isNaN(this.started)) this.started = now;
    } else {
      this.started = NaN;
    }
    this.route = r;
    this.lease = now + this.leaseSeconds;
  }

  /** One render block starting at `now`; `input` is absent while nothing feeds the gate. */
  process(
    input: Float32Array | undefined,
    out0: Float32Array,
    out1: Float32Array,
    out2: Float32Array,
    now: number,
  ): void {
    // A held key past the limit ends the gate for good. A lapsed lease only closes the output
    // until the next message: a starved interface thread delays the air and never ends it.
    if (!this.expired && now - this.started >= this.limitSeconds) {
      this.expired = true;
      this.port.postMessage('expired');
    }

    let target = -1;
    if (input !== undefined && !this.expired && now < this.lease) {
      target = this.route;
      if (now < this.tailEnd) {
        target = this.tailRoute;
      } else if (target === 0) {
        // Voice activation: the block that first exceeds the threshold is itself passed.
        let sum = 0;
        for (let i = 0; i < input.length; i++) sum += input[i] * input[i];
        if (sum / input.length > this.threshold) this.until = now + this.holdSeconds;
        if (now >= this.until) target = -1;
      }
    }

    this.write(out0, target === 0 ? input : undefined);
    this.write(out1, target === 1 ? input : undefined);
    this.write(out2, target === 2 ? input : undefined);

    if (target !== this.last) {
      this.last = target;
      this.port.postMessage(target);
    }
  }

  private write(output: Float32Array, block: Float32Array | undefined): void {
    if (block === undefined) output.fill(0);
    else output.set(block);
  }
}

/**
 * The worklet module: processor "halvane-gate", one input, three mono outputs. A block whose input
 * has no channels (nothing connected) is silence.
 */
export const GATE_SOURCE = `const GateLogic = ${GateLogic.toString()};

class Gate extends AudioWorkletProcessor {
  constructor() {
    super();
    this.logic = new GateLogic(this.port);
    this.port.onmessage = (event) => {
      const data = event.data;
      const message = typeof data === 'object' && data !== null ? data : {};
      this.logic.receive(message.route, currentTime, message.tail);
    };
  }

  process(inputs, outputs) {
    const input = inputs.length > 0 && inputs[0].length > 0 ? inputs[0][0] : undefined;
    this.logic.process(input, outputs[0][0], outputs[1][0], outputs[2][0], currentTime);
    return true;
  }
}

registerProcessor('halvane-gate', Gate);
`;
