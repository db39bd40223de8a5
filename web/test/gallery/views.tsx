import { useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { BrandCelebration } from '../../src/brand';
import { loadAuthToken } from '../../src/core/http/session';
import { ServerIcon, UserAvatar, safeUrl, useMediaSource } from '../../src/core/media';
import { ToastProvider, useToast } from '../../src/core/toasts';

function Celebration() {
  return <BrandCelebration title="Server created" description="Invite your friends to get started" persistent />;
}

const box = { width: 64, height: 64, borderRadius: 16, overflow: 'hidden' } as const;

function Tile({ id, children }: { id: string; children: ReactNode }) {
  return (
    <figure data-tile={id} style={{ margin: 0, display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 6 }}>
      <div style={box}>{children}</div>
      <figcaption style={{ font: '11px monospace', color: '#a1a1aa' }}>{id}</figcaption>
    </figure>
  );
}

/** Avatars and server icons whose images the test answers (or refuses) itself. */
function Avatars() {
  return (
    <main style={{ display: 'flex', gap: 20, padding: 24, background: '#0f1013', minHeight: '100vh' }}>
      <Tile id="ok">
        <UserAvatar userId="u1" username="anna" avatarUrl="/avatars/ok.png" />
      </Tile>
      <Tile id="missing">
        <UserAvatar userId="u2" username="boris" avatarUrl="/uploads/avatars/missing.png" color="#57f287" />
      </Tile>
      <Tile id="slow">
        <UserAvatar userId="u3" username="vera" avatarUrl="/avatars/slow.png" />
      </Tile>
      <Tile id="none">
        <UserAvatar userId="u4" username="gleb" />
      </Tile>
      <Tile id="server-missing">
        <ServerIcon name="Night Club" acronym="NC" color="#7c5ff5" iconUrl="/server-icons/missing.png" />
      </Tile>
    </main>
  );
}

function Attachment({ reference }: { reference: string }) {
  const media = useMediaSource(reference);
  return media.src ? <img data-attachment={reference} src={media.src} alt="" width={64} height={64} /> : <span data-pending={reference} />;
}

function RaiseToast() {
  const { showToast } = useToast();
  useEffect(() => {
    showToast('Saved', 'success');
    // After the provider's own effects, which are where it starts listening.
    const timer = window.setTimeout(() => window.dispatchEvent(
      new CustomEvent('quorvale:app-notification', {
        detail: {
          title: 'Anna Karenina in #general of a server with a very long name indeed',
          body: 'Are we still meeting tonight? I found the place we talked about, it has a terrace and a view over the river, and the music starts at nine.',
          tag: 'dm:1',
        },
      }),
    ));
    return () => window.clearTimeout(timer);
  }, [showToast]);
  return null;
}

/** What a signed-in desktop page loads: avatars, icons, uploaded files, a member's link. */
function DesktopMedia() {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    void loadAuthToken().then(() => setReady(true));
  }, []);
  if (!ready) return null;
  const memberLink = safeUrl('https://example.org/some/page');
  return (
    <ToastProvider>
      <RaiseToast />
      <main data-ready style={{ display: 'flex', gap: 20, padding: 24, background: '#0f1013', minHeight: '100vh' }}>
        <Tile id="avatar">
          <UserAvatar userId="u1" username="anna" avatarUrl="/uploads/avatars/me.png" />
        </Tile>
        <Tile id="icon">
          <ServerIcon name="Club" acronym="C" iconUrl="/uploads/server-icons/club.png" />
        </Tile>
        <Tile id="photo">
          <Attachment reference="/uploads/attachments/photo.png" />
        </Tile>
        <a href={memberLink ?? undefined}>member link</a>
      </main>
    </ToastProvider>
  );
}

/** Pages other than the gallery, picked with ?view=. */
export const views: Record<string, ComponentType> = {
  celebration: Celebration,
  avatars: Avatars,
  desktop: DesktopMedia,
};
