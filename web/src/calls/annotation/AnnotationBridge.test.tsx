import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { chooseLanguage } from '../../i18n';
import type { AnnotationApi } from './useAnnotation';

const REFUSAL = 'Drawing over the screen needs a compositing manager, and none is running on this desktop';
const shell = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../../core/shell', () => ({
  invoke: shell.invoke,
  emitTo: async () => undefined,
  listen: async () => () => undefined,
}));

const { AnnotationBridge } = await import('./AnnotationBridge');

beforeEach(() => {
  chooseLanguage('en');
  shell.invoke.mockImplementation(async (command: string) => {
    if (command === 'annotation_monitors') return [{ index: 0, width: 1920, height: 1080 }];
    if (command === 'open_annotation') throw new Error(REFUSAL);
    return null;
  });
});
afterEach(unmountRendered);

it('a refused desktop drawing says why the shell refused it', async () => {
  const view = renderInto();
  await view.renderAsync(<AnnotationBridge annotation={{ strokes: [], status: 'idle' } as unknown as AnnotationApi} />);
  const click = async (label: RegExp) => {
    const button = [...view.container.querySelectorAll('button')].find((b) => label.test(b.textContent ?? ''));
    await act(async () => button!.click());
  };
  await click(/Draw over the desktop/);
  await click(/Monitor 1/);
  const alert = view.container.querySelector('[role="alert"]');
  expect(alert?.textContent).toContain('Could not open desktop drawing');
  expect(alert?.textContent).toContain(REFUSAL);
});
