import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../../core/media/UserAvatar';
import { useMediaSource } from '../../core/media/uploadedMedia';
import type { User } from '../../core/records/user';
import { pluralKey } from '../../i18n/plural';
import { POLL_KEYCAPS, applyLiveVotes, pollBarWidth, pollImageSource, pollPercentText, totalVotes, type Poll, type PollResults } from './poll';
import { fetchPollResults, votePoll, type PollRef } from './pollApi';
import styles from './Content.module.css';

export interface LiveVotes {
  messageId: string;
  counts: Record<string, number>;
  voters?: Record<string, string[]>;
}

export interface PollCardProps {
  poll: Poll;
  channelId: string;
  messageId: string;
  currentUserId: string;
  users: readonly User[];
  liveVotes?: LiveVotes | null;
  loadResults?: (ref: PollRef) => Promise<PollResults>;
  vote?: (ref: PollRef, optionId: string) => Promise<PollResults>;
}

const EMPTY: PollResults = { counts: {} };

function OptionImage({ image, alt }: { image: string; alt: string }) {
  const source = pollImageSource(image);
  const media = useMediaSource(source?.kind === 'media' ? source.reference : null);
  const src = source?.kind === 'data' ? source.src : media.src;
  if (!src) return null;
  return <img className={styles.pollImage} src={src} alt={alt} loading="lazy" decoding="async" />;
}

export function PollCard({ poll, channelId, messageId, currentUserId, users, liveVotes, loadResults = fetchPollResults, vote = votePoll }: PollCardProps) {
  const { t } = useTranslation();
  const [results, setResults] = useState<PollResults>(EMPTY);
  const [openFor, setOpenFor] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    // A failed read leaves the card at zero; the next live update fills it in.
    loadResults({ channelId, messageId }).then((answer) => live && setResults(answer), () => undefined);
    return () => {
      live = false;
    };
  }, [channelId, messageId]);

  useEffect(() => {
    if (liveVotes && liveVotes.messageId === messageId) setResults((held) => applyLiveVotes(held, liveVotes, currentUserId));
  }, [liveVotes, messageId, currentUserId]);

  const total = totalVotes(results);
  const voteWord = (n: number) => t(pluralKey('pollMessage.votes', n));
  const nameOf = (id: string) => {
    const user = users.find((u) => u.id === id);
    return user ? user.nickname || user.username : id;
  };

  const press = async (optionId: string) => {
    if (busy) return;
    setBusy(true);
    try {
      setResults(await vote({ channelId, messageId }, results.myOptionId === optionId ? '' : optionId));
    } catch {
      // A refused vote changes nothing on the card.
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className={styles.poll} data-testid="poll-card">
      <div className={styles.pollHeader}>
        <strong className={styles.pollQuestion}>{poll.question}</strong>
        <span className={styles.meta}>
          {poll.anonymous ? t('pollMessage.anonymous') : t('pollMessage.open')} · {total} {voteWord(total)}
        </span>
      </div>
      <ul className={styles.pollOptions}>
        {poll.options.map((option, index) => {
          const count = results.counts[option.id] ?? 0;
          const voters = results.voters?.[option.id] ?? [];
          const label = option.label.trim() || t('pollMessage.imageOption');
          const tooltip = poll.anonymous ? `${count} ${voteWord(count)}` : voters.length > 0 ? voters.map(nameOf).join(', ') : t('pollMessage.noVotes');
          const chosen = results.myOptionId === option.id;
          return (
            <li key={option.id} className={styles.pollOption}>
              <button type="button" className={styles.pollChoice} aria-pressed={chosen} data-chosen={chosen || undefined} disabled={busy} title={tooltip} onClick={() => void press(option.id)}>
                <span className={styles.keycap} aria-hidden="true">{POLL_KEYCAPS[index]}</span>
                <span className={styles.pollLabel}>{label}</span>
                <span className={styles.pollFigure}>{count} · {pollPercentText(count, total)}</span>
                <span className={styles.pollBar} aria-hidden="true">
                  <span className={styles.pollBarFill} style={{ width: `${pollBarWidth(count, total)}%` }} />
                </span>
              </button>
              {option.image && <OptionImage image={option.image} alt={option.label.trim() || t('pollMessage.option')} />}
              {!poll.anonymous && count > 0 && (
                <button type="button" className={styles.linkButton} aria-expanded={openFor === option.id} onClick={() => setOpenFor(openFor === option.id ? null : option.id)}>
                  {openFor === option.id ? t('pollMessage.hideVotes') : t('pollMessage.whoVoted')}
                </button>
              )}
              {openFor === option.id && (
                <ul className={styles.voters}>
                  {voters.map((id) => {
                    const user = users.find((u) => u.id === id);
                    return (
                      <li key={id} className={styles.chip}>
                        <UserAvatar userId={id} username={user?.username ?? id} avatarUrl={user?.avatarUrl} color={user?.avatarColor} className={styles.chipAvatar} />
                        <span>{nameOf(id)}</span>
                      </li>
                    );
                  })}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
