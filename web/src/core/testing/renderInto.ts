// A React root for component tests: a fresh container in the document, every render and unmount
// inside act(), and one call that takes down whatever a test left mounted, failed tests included.

import { act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

// React checks that updates are wrapped in act() only where it is told a test drives it.
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  /** The element the tree renders into. */
  readonly container: HTMLElement;
  /** Renders into the same root again (new props, or another tree); effects have run on return. */
  render(node: ReactNode): void;
  /** The same inside an asynchronous act(): what the render's effects awaited has settled too. */
  renderAsync(node: ReactNode): Promise<void>;
  /** Unmounts and detaches the container; a second call does nothing. */
  unmount(): void;
}

export interface RenderOptions {
  /** Whether the container joins the document (default yes); hooks that draw nothing need not. */
  attach?: boolean;
}

const mounted = new Set<Rendered>();

/** A root in a new container, with `node` rendered into it when one is given. */
export function renderInto(node?: ReactNode, { attach = true }: RenderOptions = {}): Rendered {
  const container = document.createElement('div');
  if (attach) document.body.append(container);
  const root = createRoot(container);
  const rendered: Rendered = {
    container,
    render(next) {
      act(() => root.render(next));
    },
    async renderAsync(next) {
      await act(async () => root.render(next));
    },
    unmount() {
      if (!mounted.delete(rendered)) return;
      act(() => root.unmount());
      container.remove();
    },
  };
  mounted.add(rendered);
  if (node !== undefined) rendered.render(node);
  return rendered;
}

/** Unmounts every root still mounted, the newest first: a test file's afterEach calls it. */
export function unmountRendered(): void {
  for (const rendered of [...mounted].reverse()) rendered.unmount();
}
