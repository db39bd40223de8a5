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
      created.destroy();
      setSocket(null);
    };
  }, []);
  return socket;
}
