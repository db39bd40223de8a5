// Only one round video on the page plays its silent preview clip: the one most in view. Views
// register with how much of them is visible; a share below 55 % counts as none, and a tie keeps
// the current winner so the clip does not jump between two equally visible circles.

export const WINNING_SHARE = 0.55;

type Listener = (winner: symbol | null) => void;

export class RoundPreviewChooser {
  private readonly ratios = new Map<symbol, number>();
  private winner: symbol | null = null;
  private readonly listeners = new Set<Listener>();

  register(): { update: (ratio: number) => void; release: () => void; id: symbol } {
    const id = Symbol('round-preview');
    this.ratios.set(id, 0);
    return {
      id,
      update: (ratio) => {
        if (!this.ratios.has(id)) return;
        this.ratios.set(id, ratio < WINNING_SHARE ? 0 : ratio);
        this.choose();
      },
      release: () => {
        this.ratios.delete(id);
        this.choose();
      },
    };
  }

  current(): symbol | null {
    return this.winner;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private choose(): void {
    let best: symbol | null = null;
    let bestRatio = 0;
    const held = this.winner !== null ? (this.ratios.get(this.winner) ?? 0) : 0;
    if (held > 0) {
      best = this.winner;
      bestRatio = held;
    }
    for (const [id, ratio] of this.ratios) {
      if (ratio > bestRatio) {
        best = id;
        bestRatio = ratio;
      }
    }
    if (best === this.winner) return;
    this.winner = best;
    for (const listener of this.listeners) listener(best);
  }
}

/** The page's one chooser. */
export const roundPreviews = new RoundPreviewChooser();

/** Silent previews are for connections and members that can afford motion. */
export function roundPreviewAllowed(facts: { saveData: boolean; connectionType: string; reducedMotion: boolean }): boolean {
  const type = facts.connectionType.toLowerCase();
  return !facts.saveData && type !== '2g' && type !== 'slow-2g' && !facts.reducedMotion;
}
