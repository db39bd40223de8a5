// The picker's packs: asked for while the picker is open and not yet loaded (the request ends when
// it closes), kept for the composer's life, and asked again every 6 s while a video sticker still
// waits for its preview, at most 8 times until the next retry.

import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { RequestAbortedError } from '../core/http/errors';
import { onStickerLibraryChanged, stickerLibrary, type StickerPack } from './library';
import { pickablePacks, previewsPending } from './pickerRules';

export const PREVIEW_RETRY_MS = 6000;
export const PREVIEW_RETRIES = 8;

interface PacksState {
  packs: StickerPack[];
  loaded: boolean;
  loading: boolean;
  error: string;
  /** Bumped to ask again. */
  attempt: number;
  retries: number;
}

const INITIAL: PacksState = { packs: [], loaded: false, loading: false, error: '', attempt: 0, retries: 0 };

export function useStickerPacks(open: boolean, list: (signal: AbortSignal) => Promise<StickerPack[]> = stickerLibrary.list) {
  const { t } = useTranslation();
  const [state, setState] = useState<PacksState>(INITIAL);
  const wanted = open && (!state.loaded || state.attempt > 0) && !state.error;

  useEffect(() => {
    if (!wanted) return;
    const abort = new AbortController();
    setState((s) => ({ ...s, loading: !s.loaded }));
    list(abort.signal).then(
      (packs) => setState((s) => ({ ...s, packs: pickablePacks(packs), loaded: true, loading: false, attempt: 0 })),
      (failure: unknown) => {
        if (failure instanceof RequestAbortedError || abort.signal.aborted) return;
        const message = failure instanceof Error && failure.message ? failure.message : t('stickersPicker.loadFailed');
        // A failed preview retry keeps the packs already shown; only a first load shows the error.
        setState((s) => (s.loaded ? { ...s, loading: false, attempt: 0 } : { ...s, loading: false, error: message, attempt: 0 }));
      },
    );
    return () => {
      abort.abort();
      setState((s) => ({ ...s, loading: false }));
    };
  }, [wanted, state.attempt, list, t]);

  useEffect(() => onStickerLibraryChanged(() => setState((s) => ({ ...s, error: '', retries: 0, attempt: s.attempt + 1 }))), []);

  const pending = open && state.loaded && state.attempt === 0 && state.retries < PREVIEW_RETRIES && previewsPending(state.packs);
  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => setState((s) => ({ ...s, retries: s.retries + 1, attempt: s.attempt + 1 })), PREVIEW_RETRY_MS);
    return () => clearTimeout(timer);
  }, [pending, state.packs]);

  const retry = useCallback(() => setState((s) => ({ ...s, error: '', retries: 0, attempt: s.loaded ? s.attempt + 1 : 0 })), []);
  return { packs: state.packs, loaded: state.loaded, loading: state.loading, error: state.error, retry };
}
