import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { platformNameOf } from './core/environment';
import './styles.css';

// Before the first render, so that the first paint already has the Windows look.
if (platformNameOf(navigator.platform) === 'win32') document.documentElement.classList.add('is-win');

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
