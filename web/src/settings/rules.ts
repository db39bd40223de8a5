// The settings dialog's rules, as pure functions: key names, the push hint, avatar files, the
// profile form and the session list's time.

import type { User } from '../core/records/user';
import { normalizeHandle, validateHandle, type HandleProblem } from '../social/publicHandle';

export type SettingsTab = 'voice' | 'profile' | 'stickers' | 'sessions';
export const SETTINGS_TABS: readonly SettingsTab[] = ['voice', 'profile', 'stickers', 'sessions'];

export type PushStatus = 'unsupported' | 'disabled' | 'default' | 'denied' | 'granted' | 'syncing';

const KEY_NAMES: Record<string, string> = {
  CapsLock: 'CapsLock',
  ShiftLeft: 'Shift ←', ShiftRight: 'Shift →',
  ControlLeft: 'Ctrl ←', ControlRight: 'Ctrl →',
  AltLeft: 'Alt ←', AltRight: 'Alt →',
};

/** A physical key code as the push-to-talk button shows it; "Space" is left to the dictionary. */
export function pttKeyLabel(code: string, space: string): string {
  if (code === 'Space') return space;
  if (KEY_NAMES[code]) return KEY_NAMES[code]!;
  if (code.startsWith('Key')) return code.slice(3);
  if (code.startsWith('Digit')) return code.slice(5);
  return code;
}

/** The dictionary key of the push row's hint. */
export function pushHintKey(status: PushStatus, on: boolean, needsInstall: boolean): string {
  if (status === 'unsupported') return needsInstall ? 'settings.pushIosInstallRequired' : 'settings.pushUnsupported';
  if (status === 'disabled') return 'settings.pushDisabled';
  if (status === 'denied') return 'settings.pushDenied';
  if (on && status === 'granted') return 'settings.pushEnabled';
  return 'settings.pushNotificationsHint';
}

/** Why the permission doctor is told about a push answer that was not "granted". */
export function pushReason(status: string): string {
  if (status === 'default') return 'quiet';
  if (status === 'denied') return 'blocked';
  return status;
}

export const AVATAR_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'] as const;
export const AVATAR_MAX_BYTES = 4 * 1024 * 1024;

/** What to do with a chosen avatar file: refuse it (with the message key), upload it, or crop it first. */
export function avatarFileStep(file: { type: string; size: number }): { refuse: string } | 'upload' | 'crop' {
  if (!(AVATAR_TYPES as readonly string[]).includes(file.type)) return { refuse: 'settings.errAvatarType' };
  if (file.size > AVATAR_MAX_BYTES) return { refuse: 'settings.errAvatarBig' };
  return file.type === 'image/gif' ? 'upload' : 'crop';
}

export const NAME_LIMIT = 64;
export const NICKNAME_LIMIT = 32;
export const ABOUT_LIMIT = 200;

export interface ProfileDraft {
  name: string;
  nickname: string;
  about: string;
  discoverable: boolean;
}

export function profileDraftOf(user: User): ProfileDraft {
  return { name: user.username, nickname: normalizeHandle(user.nickname), about: user.bio ?? '', discoverable: user.discoverable ?? true };
}

export const HANDLE_MESSAGES: Record<HandleProblem, string> = {
  required: 'settings.errNickRequired',
  length: 'settings.errNickLen',
  characters: 'settings.errNickChars',
  'dot-edge': 'settings.errNickDotEdge',
};

/** Whether "Save profile" may be pressed: something changed, and the name and nickname pass. */
export function canSaveProfile(user: User, draft: ProfileDraft): boolean {
  const before = profileDraftOf(user);
  const changed = draft.name.trim() !== before.name.trim()
    || normalizeHandle(draft.nickname) !== before.nickname
    || draft.about.trim() !== before.about.trim()
    || draft.discoverable !== before.discoverable;
  return changed && draft.name.trim().length >= 2 && validateHandle(draft.nickname) === null;
}

/** The first problem of the form on saving, as {field, message key}; null when it may be sent. */
export function profileProblem(draft: ProfileDraft): { field: 'name' | 'nickname'; key: string } | null {
  const name = draft.name.trim();
  if (name === '') return { field: 'name', key: 'settings.errNameRequired' };
  if (normalizeHandle(draft.nickname) === '') return { field: 'nickname', key: 'settings.errNickRequired' };
  if (name.length < 2 || name.length > NAME_LIMIT) return { field: 'name', key: 'settings.errName' };
  const problem = validateHandle(draft.nickname);
  if (problem) return { field: 'nickname', key: HANDLE_MESSAGES[problem] ?? 'settings.errNick' };
  return null;
}

/** A nickname paste: inserted at the selection, cut to the limit, every "@" removed. */
export function pastedNickname(value: string, start: number, end: number, pasted: string): string {
  return (value.slice(0, start) + pasted + value.slice(end)).slice(0, NICKNAME_LIMIT).replace(/@/gu, '');
}

/** "19 Dec, 09:45" in the interface's language; an invalid date gives an empty text. */
export function sessionTime(iso: string, language: string): string {
  const date = new Date(iso);
  if (!iso || Number.isNaN(date.getTime())) return '';
  return date.toLocaleString(language === 'en' ? 'en-US' : 'ru-RU', { day: '2-digit', month: 'short', hour: '2-digit', minute: '2-digit' });
}
