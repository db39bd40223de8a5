// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../testing/renderInto';
import { backdropHandlers, useBackdropDismiss } from './backdropDismiss';

afterEach(unmountRendered);

function WithHook({ onClose }: { onClose: () => void }) {
  return <div data-where="backdrop" {...useBackdropDismiss(onClose)}><div data-where="panel">panel</div></div>;
}

function Inline({ onClose }: { onClose: () => void }) {
  return <div data-where="backdrop" {...backdropHandlers(onClose)}><div data-where="panel">panel</div></div>;
}

describe.each([['the hook', WithHook], ['the inline handlers', Inline]])('a backdrop with %s', (_kind, Backdrop) => {
  it.each([
    ['press and release on the backdrop', ['backdrop', 'backdrop'], 1],
    ['a selection dragged from the panel out to the backdrop', ['panel', 'backdrop'], 0],
    ['a press on the backdrop released over the panel', ['backdrop', 'panel'], 0],
    ['a press on the backdrop, released over the panel, then a click on the panel', ['backdrop', 'panel', 'panel', 'panel'], 0],
    ['two clicks on the backdrop', ['backdrop', 'backdrop', 'backdrop', 'backdrop'], 2],
  ])('%s', (_name, steps, closes) => {
    const onClose = vi.fn();
    const { container } = renderInto(<Backdrop onClose={onClose} />);
    steps.forEach((where, i) => {
      const target = container.querySelector(`[data-where="${where}"]`)!;
      act(() => target.dispatchEvent(new PointerEvent(i % 2 === 0 ? 'pointerdown' : 'pointerup', { bubbles: true })));
    });
    expect(onClose).toHaveBeenCalledTimes(closes);
  });
});
