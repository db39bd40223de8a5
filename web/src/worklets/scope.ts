// What an audio worklet's global scope offers. The page's own type library does not describe
// that scope, so the registration wrappers reach it through this view of globalThis.

export interface WorkletNodeProcessor {
  readonly port: MessagePort;
}

export interface WorkletScope {
  readonly sampleRate: number;
  readonly AudioWorkletProcessor: new () => WorkletNodeProcessor;
  registerProcessor(name: string, processor: new () => WorkletNodeProcessor): void;
}

export const workletScope = globalThis as unknown as WorkletScope;
