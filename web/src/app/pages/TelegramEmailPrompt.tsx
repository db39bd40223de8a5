// Stand-in until the feature's own page lands; it keeps the props the root hands over.
import type { TelegramEmailPromptProps } from './types';
import { Placeholder } from './Placeholder';

export default function TelegramEmailPrompt(_props: TelegramEmailPromptProps) {
  return <Placeholder page="TelegramEmailPrompt" />;
}
