// Holds the chat socket for as long as the signed-in page is mounted.

import { useEffect, useState } from 'react';
import { GatewayClient, type GatewayClientOptions } from './GatewayClient';

export function useGateway(options?: GatewayClientOptions): GatewayClient | null {
  const [client, setClient] = useState<GatewayClient | null>(null);
  useEffect(() => {
    const created = new GatewayClient(options);
    setClient(created);
    return () => {
      created.destroy();
      setClient(null);
    };
    // The options are read once: a client lives as long as the page that opened it.
  }, []);
  return client;
}
