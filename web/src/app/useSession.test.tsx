import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../core/testing/renderInto';

// Signing out loads the request table, a chunk of its own. When that chunk cannot arrive (the
// network dropped, or a new release replaced the files), the stored desktop token must still go.
const session = vi.hoisted(() => ({ clearAuthToken: vi.fn(), checkSession: vi.fn(async () => ({ id: 'u1' })) }));
vi.mock('../core/http/session', () => ({ ...session, SESSION_REVOKED_EVENT: 'quorvale:session-revoked' }));
vi.mock('../core/api', () => {
  throw new TypeError('Failed to fetch dynamically imported module');
});

const { useSession } = await import('./useSession');

afterEach(() => unmountRendered());

describe('signing out when the request table cannot be loaded', () => {
  it('still drops the stored token and leaves the member signed out', async () => {
    let current: ReturnType<typeof useSession> | null = null;
    function Probe() {
      current = useSession();
      return null;
    }
    const rendered = renderInto();
    await rendered.renderAsync(<Probe />);
    await vi.waitFor(() => expect(current!.ready).toBe(true));
    await act(async () => current!.signOut());
    expect(current!.user).toBeNull();
    await vi.waitFor(() => expect(session.clearAuthToken).toHaveBeenCalledTimes(1));
  });
});
