// Stand-in until the custom title bar lands; the root mounts it only where the shell has no native one.
import { Placeholder } from './Placeholder';

export default function TitleBar() {
  return <Placeholder page="TitleBar" />;
}
