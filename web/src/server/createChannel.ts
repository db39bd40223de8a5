// What the create-channel dialog sends: a private channel carries one rule per loaded role, seen
// by the checked roles only and inheriting every other right.

import type { ChannelOverride } from '../core/records/server';

export function roleOverridesFor(isPrivate: boolean, roleIds: readonly string[], checked: ReadonlySet<string>): ChannelOverride[] {
  if (!isPrivate) return [];
  return roleIds.map((roleId) => ({ roleId, canView: checked.has(roleId), canSendMessages: null, canJoinVoice: null, canSpeakVoice: null }));
}
