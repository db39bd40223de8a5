// Who is in a voice channel, under its row: names while five or fewer, else only how many.

import type { MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../core/media';
import { IconHeadphonesOff, IconMicOff, IconVolume } from '../brand/icons/Icons';
import type { RoleTag } from '../core/records/server';
import type { VoiceParticipantEntry } from '../core/records/voice';
import { useOpenProfile } from '../social/ProfileOpener';
import { RoleBadge } from './RoleBadge';
import { voiceRoster } from './sidebarRules';
import styles from './ChannelList.module.css';

export function VoiceOccupants({ participants, currentUserId, speakingUserIds, roleTags }: { participants: readonly VoiceParticipantEntry[]; currentUserId: string; speakingUserIds?: ReadonlySet<string>; roleTags?: ReadonlyMap<string, RoleTag> }) {
  const { t } = useTranslation();
  const roster = voiceRoster(participants);
  const openProfile = useOpenProfile();
  if (roster.kind === 'count') {
    return (
      <div className={styles.occupantCount} data-region="voice-occupants" data-count={roster.count}>
        <IconVolume size={12} />
        <span>{roster.count}+</span>
      </div>
    );
  }
  return (
    <ul className={styles.occupants} data-region="voice-occupants" data-count={roster.participants.length}>
      {roster.participants.map((p) => {
        const name = p.username ?? p.userId.slice(0, 8);
        const mine = p.userId === currentUserId;
        // The avatar and the name are both ways to the member's profile card.
        const open = (e: MouseEvent<HTMLButtonElement>) => {
          e.stopPropagation();
          openProfile(p.userId, e.currentTarget);
        };
        return (
          <li key={p.userId} className={styles.occupant} data-user={p.userId} data-self={mine ? 'true' : undefined} data-speaking={speakingUserIds?.has(p.userId) ? 'true' : undefined}>
            <button type="button" className={styles.occupantAvatarButton} title={t('profileCard.openProfile')} aria-label={`${t('profileCard.openProfile')}: ${name}`} onClick={open} data-action="occupant-avatar">
              <UserAvatar userId={p.userId} username={name} avatarUrl={typeof p.avatarUrl === 'string' ? p.avatarUrl : null} className={styles.occupantAvatar} />
            </button>
            <button type="button" className={styles.occupantName} title={t('profileCard.openProfile')} onClick={open}>{name}</button>
            <RoleBadge tag={roleTags?.get(p.userId)} variant="block" />
            {p.muted === true ? <span className={styles.occupantMark} title={t('channelSidebar.micOff')} aria-label={t('channelSidebar.micOff')}><IconMicOff size={12} /></span> : null}
            {p.deafened === true ? <span className={styles.occupantMark} title={t('channelSidebar.headphonesOff')} aria-label={t('channelSidebar.headphonesOff')}><IconHeadphonesOff size={12} /></span> : null}
          </li>
        );
      })}
    </ul>
  );
}
