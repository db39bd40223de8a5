import './i18n';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './core/App';
import { isDesktopShell } from './core/shell';
import './styles/global.css';

if (isDesktopShell()) document.documentElement.classList.add('is-desktop-shell');

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
