import { motion } from 'motion/react';
import { useEffect, useState } from 'react';
import { pictures } from './assets/pictures';
import { invoke, shellCommands } from './core/bridge';

const SITE_URL = 'https://veltorouter.com';

type Answer = { state: 'waiting' } | { state: 'resolved'; json: string } | { state: 'rejected'; text: string };

// The frame until the real views come: the product name and the answer of one command call.
export function App() {
  const [answer, setAnswer] = useState<Answer>({ state: 'waiting' });

  useEffect(() => {
    let live = true;
    invoke('load_login_session', { siteUrl: SITE_URL }).then(
      (value) => live && setAnswer({ state: 'resolved', json: JSON.stringify(value, null, 2) }),
      (reason: unknown) => live && setAnswer({ state: 'rejected', text: String(reason) }),
    );
    return () => {
      live = false;
    };
  }, []);

  const startDragging = (event: React.MouseEvent) => {
    if (event.button !== 0) return;
    invoke(shellCommands.startDragging).catch(() => undefined);
  };

  return (
    <div className="frame" style={{ backgroundImage: `url(${pictures.dither}), url(${pictures.aurora})` }}>
      <div className="drag-strip" data-drag-region onMouseDown={startDragging} />
      <header className="band" style={{ backgroundImage: `url(${pictures.walletBg})` }}>
        <img className="avatar" src={pictures.avatarDefault} alt="" width={40} height={40} />
        <h1 className="wordmark">Velto</h1>
      </header>
      <motion.main className="card" initial={{ opacity: 0, y: 8 }} animate={{ opacity: 1, y: 0 }}>
        <h2>load_login_session</h2>
        {answer.state === 'waiting' && <p className="muted">…</p>}
        {answer.state === 'resolved' && <pre id="answer" data-state="resolved">{answer.json}</pre>}
        {answer.state === 'rejected' && (
          <pre id="answer" data-state="rejected">
            {answer.text}
          </pre>
        )}
        <div className="pictures" aria-hidden="true">
          <img src={pictures.gift} alt="" width={32} height={32} />
          <img src={pictures.openclawLogo} alt="" width={32} height={32} />
          <img src={pictures.hermesAgentLogo} alt="" width={32} height={32} />
          <img src={pictures.contactQr} alt="" width={32} height={32} />
          <img src={pictures.updateHero} alt="" width={74} height={32} />
        </div>
      </motion.main>
    </div>
  );
}
