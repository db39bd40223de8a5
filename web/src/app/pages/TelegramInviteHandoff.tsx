// The Telegram invite hand-off, loaded only when an address asks for one.
import { TelegramInviteHandoff as Handoff } from '../../invite/TelegramInviteHandoff';
import type { TelegramInviteHandoffProps } from './types';

const preloadShell = () => void import('../layout/AppLayout').catch(() => undefined);

export default function TelegramInviteHandoff(props: TelegramInviteHandoffProps) {
  return <Handoff {...props} preloadShell={preloadShell} />;
}
