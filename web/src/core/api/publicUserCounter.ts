import { calls } from './catalogue';
import { runCall } from './request';

type Subscriber = (count: number) => void;

/** The landing pages' user count: one request however many subscribe while it runs. */
export class PublicUserCounter {
  private readonly subscribers = new Set<Subscriber>();
  private current: number | null = null;
  private inFlight = false;

  constructor(private readonly fetchCount: () => Promise<number | null> = () => runCall(calls.publicStats, undefined)) {}

  get count(): number | null {
    return this.current;
  }

  subscribe(subscriber: Subscriber): () => void {
    this.subscribers.add(subscriber);
    this.refresh();
    return () => {
      this.subscribers.delete(subscriber);
    };
  }

  private refresh(): void {
    if (this.inFlight) return;
    this.inFlight = true;
    this.fetchCount()
      .then((count) => {
        if (typeof count !== 'number' || !Number.isFinite(count)) return;
        this.current = count;
        for (const subscriber of [...this.subscribers]) subscriber(count);
      })
      .catch(() => undefined)
      .finally(() => {
        this.inFlight = false;
      });
  }
}

export const publicUserCounter = new PublicUserCounter();
