import { act } from 'react';
import { afterEach, expect, it } from 'vitest';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { createStore, useStoreWithout } from './store';

interface State {
  messages: Record<string, string[]>;
  unreads: Record<string, number>;
  name: string;
}

afterEach(unmountRendered);

it('re-renders a view for every change but those of the fields it leaves out, and always shows the latest state', () => {
  const store = createStore<State>({ messages: {}, unreads: {}, name: 'a' });
  let renders = 0;
  function Frame() {
    const state = useStoreWithout(store, ['messages']);
    renders++;
    return <p>{state.name} {state.unreads.x ?? 0}</p>;
  }
  const { container } = renderInto(<Frame />);
  const steps: Array<[string, (s: State) => State, number, string]> = [
    ['a message', (s) => ({ ...s, messages: { x: ['hi'] } }), 0, 'a 0'],
    ['another message', (s) => ({ ...s, messages: { x: ['hi', 'there'] } }), 0, 'a 0'],
    ['an unread count after messages', (s) => ({ ...s, unreads: { x: 2 } }), 1, 'a 2'],
    ['a message and a name at once', (s) => ({ ...s, messages: {}, name: 'b' }), 1, 'b 2'],
    ['a field that was not there before', (s) => ({ ...s, extra: 1 }) as State, 1, 'b 2'],
  ];
  for (const [what, change, more, shown] of steps) {
    const before = renders;
    act(() => store.update(change));
    expect(renders - before, what).toBe(more);
    expect(container.textContent, what).toBe(shown);
  }
});
