// Opening a member's profile card from anywhere an avatar or a name is shown: the shell provides
// the opener, every view calls it with the element that was pressed.

import { createContext, useContext } from 'react';

export type OpenProfile = (userId: string, anchor?: Element | null) => void;

const ProfileOpenerContext = createContext<OpenProfile>(() => undefined);

export const ProfileOpenerProvider = ProfileOpenerContext.Provider;

export function useOpenProfile(): OpenProfile {
  return useContext(ProfileOpenerContext);
}
