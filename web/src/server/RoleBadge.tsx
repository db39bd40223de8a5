// A member's role in the selected server, beside (inline) or under (block) their name; nothing
// without a tag.

import { useTranslation } from 'react-i18next';
import { hexColour, type RoleTag } from '../core/records/server';
import styles from './RoleBadge.module.css';

export function RoleBadge({ tag, variant }: { tag: RoleTag | undefined; variant: 'inline' | 'block' }) {
  const { t } = useTranslation();
  if (!tag || !tag.name) return null;
  return <RoleBadgeView tag={tag} variant={variant} title={t('roleBadge.role', { name: tag.name })} />;
}

/** The badge with its title already translated: for rows that translate once for the whole list. */
export function RoleBadgeView({ tag, variant, title }: { tag: RoleTag | undefined; variant: 'inline' | 'block'; title: string }) {
  if (!tag || !tag.name) return null;
  // Only a "#rrggbb" colour reaches the inline style, whoever built the tag.
  const colour = hexColour(tag.color) || undefined;
  return (
    <span className={`${styles.badge} ${styles[variant]}`} style={colour ? { color: colour, borderColor: colour } : undefined} title={title} data-role-tag={tag.name}>
      <span className={styles.dot} style={colour ? { background: colour } : undefined} aria-hidden="true" />
      <span className={styles.name}>{tag.name}</span>
    </span>
  );
}
