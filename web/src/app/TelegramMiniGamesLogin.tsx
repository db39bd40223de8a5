// The bot-link login bound for the mini-games page, loaded only when an address asks for it: it
// signs in at once and, where the link is refused, offers the Telegram sign-in page.

import { lazy, useState } from 'react';
import { api, type LoginAnswer } from '../core/api';
import type { User } from '../core/records/user';
import { navigate } from './router';
import { LaunchingScreen } from './screens';
import { useLiveEffect } from './useLiveEffect';

const TelegramAuthPage = lazy(() => import('../auth/TelegramAuthPage'));

export default function TelegramMiniGamesLogin({ code, onSignedIn }: { code: string; onSignedIn: (user: User, answer: LoginAnswer) => void }) {
  const [failed, setFailed] = useState(false);
  useLiveEffect((live) => {
    api.telegramBotLink({ code }).then(
      (answer) => {
        if (live()) onSignedIn(answer.user, answer);
      },
      () => {
        if (live()) setFailed(true);
      },
    );
  }, [code, onSignedIn]);
  if (!failed) return <LaunchingScreen />;
  return <TelegramAuthPage code={code} onSuccess={onSignedIn} onGoLogin={() => navigate('/login', true)} />;
}
