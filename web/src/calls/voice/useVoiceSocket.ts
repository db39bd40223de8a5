// The voice socket of the signed-in shell: created once, connected on its first send, destroyed
// with the shell. It never tells the service that the member is looking at the app.

import { useEffect, useState } from 'react';
import { GatewayClient } from '../../realtime/GatewayClient';

export function useVoiceSocket(): GatewayClient | null {
  const [socket, setSocket] = useState<GatewayClient | null>(null);
  useEffect(() => {
    const created = new GatewayClient({ transport: 'voice', lazy: true, realtimeCanary: false });
    created.setPresenceActive(false);
    setSocket(created);
    return () => {
      // The call engine leaves in the same unmount (signing out, for one) and says so on this
      // socket; it is closed once that goodbye has been handed to it, or the member would stay in
      // the room until the service noticed the socket was gone.
      queueMicrotask(() => created.destroy());
      setSocket(null);
    };
  }, []);
  return socket;
}
