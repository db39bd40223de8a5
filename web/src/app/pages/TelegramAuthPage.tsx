// Stand-in until the feature's own page lands; it keeps the props the root hands over.
import type { TelegramAuthPageProps } from './types';
import { Placeholder } from './Placeholder';

export default function TelegramAuthPage({ code }: TelegramAuthPageProps) {
  return <Placeholder page="TelegramAuthPage" values={{ code }} />;
}
