// A translated text with markup of its own (<mail>…</mail>) and values typed by people (an
// e-mail address). The dictionaries' markup becomes elements; a value never does: it is escaped
// before the markup is read and shown as the very text it is.

import type { ComponentProps } from 'react';
import { Trans } from 'react-i18next';

export function SafeTrans(props: ComponentProps<typeof Trans>) {
  const tOptions = { ...(props.tOptions ?? {}), interpolation: { ...(props.tOptions?.interpolation ?? {}), escapeValue: true } };
  return <Trans {...props} tOptions={tOptions} shouldUnescape />;
}
