import { createRoot } from 'react-dom/client';
import './i18n';
import { Gallery } from './Gallery';
import { views } from './views';

const view = new URLSearchParams(location.search).get('view') ?? 'gallery';
const View = views[view] ?? Gallery;
const root = document.getElementById('root');
if (root) createRoot(root).render(<View />);
