// Which history pages are in flight or done, by key `<kind>:<scope>:<id>:<before or "latest">`,
// so a forced reload and a page asked for by scrolling never run twice at once.

export class HistoryRequests {
  private readonly inFlight = new Set<string>();
  private readonly completed = new Set<string>();

  begin(key: string, { repeatCompleted = false }: { repeatCompleted?: boolean } = {}): boolean {
    if (this.inFlight.has(key)) return false;
    if (this.completed.has(key) && !repeatCompleted) return false;
    this.inFlight.add(key);
    return true;
  }

  finish(key: string, ok: boolean): void {
    this.inFlight.delete(key);
    if (ok) this.completed.add(key);
  }

  clear(kind: string, scope: string, id: string): void {
    const prefix = `${kind}:${scope}:${id}:`;
    for (const set of [this.inFlight, this.completed]) for (const key of Array.from(set)) if (key.startsWith(prefix)) set.delete(key);
  }
}

export function historyKey(kind: 'channel' | 'dm', scope: string, id: string, before: string | null): string {
  return `${kind}:${scope}:${id}:${before ?? 'latest'}`;
}
