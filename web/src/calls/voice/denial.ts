// The text a refused join shows: the service names its reason in several generations of wording.

const REASONS: ReadonlyArray<[string, readonly string[]]> = [
  ['voiceErr.invalidChannel', ['invalid_channel', 'voice.invalidChannel', 'voiceErr.invalidChannel', 'Неверный формат канала']],
  ['voiceErr.noAccess', ['no_access', 'voice.noAccess', 'voiceErr.noAccess', 'Нет доступа', 'Нет доступа к голосовому каналу']],
  ['voiceErr.callBusy', ['dm_call_busy', 'voice.callBusy', 'voiceErr.callBusy', 'Звонок уже занят']],
  ['voiceErr.channelFull', ['channel_full', 'voice.channelFull', 'voiceErr.channelFull', 'Голосовой канал заполнен']],
  ['voiceErr.serverBusy', ['server_busy', 'voice.serverBusy', 'voiceErr.serverBusy', 'Голосовой сервер временно перегружен']],
  ['voiceErr.sfuJoinFail', ['sfu_join_failed', 'voice.sfuJoinFail', 'voiceErr.sfuJoinFail', 'Не удалось подключиться к голосовому серверу']],
  ['voiceErr.inactive', ['inactive']],
  ['voiceErr.recoveryExpired', ['session_expired']],
];

const VOICE_KEY = /^(voice|voiceErr|voiceArea|voiceDiag)\.[A-Za-z0-9_.-]+$/;

export interface Translator {
  t: (key: string) => string;
  exists: (key: string) => boolean;
}

export function denialReasonText(reason: unknown, { t, exists }: Translator): string {
  if (typeof reason !== 'string') return t('voiceErr.joinFail');
  const clean = reason.trim().replace(/\s+/g, ' ');
  if (!clean) return t('voiceErr.joinFail');
  for (const [key, forms] of REASONS) if (forms.includes(clean)) return t(key);
  if (exists(clean)) return t(clean);
  if (VOICE_KEY.test(clean)) return t('voiceErr.joinFail');
  return clean;
}

/** The join error: the reason, with the occupancy when the service gave both counts. */
export function denialJoinError(text: string, current: unknown, max: unknown): string {
  const known = (n: unknown) => typeof n === 'number' && Number.isFinite(n);
  return known(current) && known(max) ? `${text} (${String(current)}/${String(max)})` : text;
}
