// The update dialog, loaded apart from the rest of the page; only the desktop application mounts it.
import { UpdateModal } from '../../desktop/UpdateModal';

export default function UpdateModalPage() {
  return <UpdateModal />;
}
