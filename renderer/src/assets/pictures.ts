// The page's pictures, drawn at build time by scripts/make-pictures.mjs.
import aurora from './generated/aurora.jpg';
import avatarDefault from './generated/avatar-default.png';
import contactQr from './generated/contact-qr.png';
import dither from './generated/dither.png';
import gift from './generated/gift.png';
import hermesAgentLogo from './generated/hermes-agent.svg';
import openclawLogo from './generated/openclaw-color.svg';
import updateHero from './generated/update-modal-hero.png';
import walletBg from './generated/wallet-bg.png';

export const pictures = {
  aurora,
  avatarDefault,
  contactQr,
  dither,
  gift,
  hermesAgentLogo,
  openclawLogo,
  updateHero,
  walletBg,
} as const;
