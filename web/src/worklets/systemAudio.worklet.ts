// Registers the "quorvale-system-audio" processor; the logic lives in a plain class beside this file.
import { workletScope } from './scope';
import { SystemAudioProcessor } from './systemAudio';

class SystemAudioNode extends workletScope.AudioWorkletProcessor {
  private readonly core = new SystemAudioProcessor((note) => this.port.postMessage(note));
  // Where the right channel goes should the output ever come with one channel only.
  private spare = new Float32Array(128);

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent) => this.core.message(event.data);
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const output = outputs[0];
    const left = output?.[0];
    if (!output || !left) return true;
    if (!output[1] && this.spare.length !== left.length) this.spare = new Float32Array(left.length);
    this.core.render(left, output[1] ?? this.spare);
    return true;
  }
}

workletScope.registerProcessor('quorvale-system-audio', SystemAudioNode);
