// Registers the "airplay-pcm" processor; the logic lives in a plain class beside this file.
import { AirPlayPcmProcessor } from './airPlayPcm';
import { workletScope } from './scope';

class AirPlayPcmNode extends workletScope.AudioWorkletProcessor {
  private readonly core = new AirPlayPcmProcessor(workletScope.sampleRate, (note) => this.port.postMessage(note));

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent) => this.core.message(event.data);
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const output = outputs[0];
    const left = output?.[0];
    if (!output || !left) return this.core.running;
    return this.core.render(left, output[1] ?? left);
  }
}

workletScope.registerProcessor('airplay-pcm', AirPlayPcmNode);
