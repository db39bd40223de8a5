// Values the root publishes for the diagnostic panels: the latest set per source, read on demand.

const published = new Map<string, Record<string, unknown>>();

export function publishDiagnostics(source: string, values: Record<string, unknown>): void {
  published.set(source, values);
}

export function diagnosticsOf(source: string): Record<string, unknown> | undefined {
  return published.get(source);
}
