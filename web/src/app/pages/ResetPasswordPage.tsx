// Stand-in until the feature's own page lands; it keeps the props the root hands over.
import type { ResetPasswordPageProps } from './types';
import { Placeholder } from './Placeholder';

export default function ResetPasswordPage({ token }: ResetPasswordPageProps) {
  return <Placeholder page="ResetPasswordPage" values={{ token }} />;
}
