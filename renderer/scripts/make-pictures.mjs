// Draws the page's pictures and cuts the brand font, deterministically, into src/assets/generated/.
// Everything here is our own abstract artwork: the same inputs always give the same bytes, so the
// content hashes in the built file names only change when this script or its settings change.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import jpeg from 'jpeg-js';
import QRCode from 'qrcode';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');
const out = join(root, 'src', 'assets', 'generated');
const settings = JSON.parse(readFileSync(join(root, 'build-settings.json'), 'utf8'));
// The contact code's content belongs to the operator: the build setting, overridable per build.
const contactText = process.env.VELTO_CONTACT_QR ?? settings.contactQr;

// ---------- PNG ----------
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

// colourType 6 = RGBA (4 channels), 0 = grey (1 channel), 4 = grey + alpha (2 channels).
export function encodePng(width, height, pixels, colourType = 6) {
  const channels = { 0: 1, 4: 2, 6: 4 }[colourType];
  const stride = width * channels;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (stride + 1)] = 0;
    pixels.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = colourType;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---------- drawing helpers ----------
const clamp = (v, lo = 0, hi = 1) => Math.min(hi, Math.max(lo, v));
const mix = (a, b, t) => a + (b - a) * t;
const smooth = (e0, e1, x) => {
  const t = clamp((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
};
// A small seeded generator (mulberry32): fixed seeds keep the pictures byte-identical between builds.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const palette = {
  ink: [18, 22, 38],
  violet: [124, 92, 255],
  blue: [64, 140, 255],
  teal: [40, 200, 190],
  rose: [255, 110, 170],
  gold: [255, 196, 84],
};

function rgbaImage(width, height, shade) {
  const px = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const [r, g, b, a] = shade(x, y);
      const i = (y * width + x) * 4;
      px[i] = Math.round(clamp(r, 0, 255));
      px[i + 1] = Math.round(clamp(g, 0, 255));
      px[i + 2] = Math.round(clamp(b, 0, 255));
      px[i + 3] = Math.round(clamp(a, 0, 255));
    }
  return px;
}

// Soft coloured blobs over a base colour: the aurora look of the bands and backgrounds.
function blobs(seed, count, width, height, colours) {
  const rnd = random(seed);
  return Array.from({ length: count }, (_, k) => ({
    x: rnd() * width,
    y: rnd() * height,
    r: (0.25 + rnd() * 0.45) * Math.max(width, height) * 0.5,
    c: colours[k % colours.length],
    w: 0.55 + rnd() * 0.45,
  }));
}
function blobColour(base, list, x, y) {
  let [r, g, b] = base;
  for (const blob of list) {
    const d = Math.hypot(x - blob.x, (y - blob.y) * 1.6) / blob.r;
    const t = Math.exp(-d * d * 1.8) * blob.w;
    r = mix(r, blob.c[0], t);
    g = mix(g, blob.c[1], t);
    b = mix(b, blob.c[2], t);
  }
  return [r, g, b];
}

// ---------- the pictures ----------
function avatar() {
  const n = 128, c = 63.5;
  return encodePng(n, n, rgbaImage(n, n, (x, y) => {
    const d = Math.hypot(x - c, y - c);
    const edge = 1 - smooth(61, 63, d);
    const t = (x + y) / (2 * n);
    let col = [mix(palette.violet[0], palette.blue[0], t), mix(palette.violet[1], palette.blue[1], t), mix(palette.violet[2], palette.blue[2], t)];
    // a head and shoulders of plain circles, lighter than the disc
    const head = 1 - smooth(20, 22, Math.hypot(x - c, y - 50));
    const body = (1 - smooth(40, 42, Math.hypot(x - c, y - 122))) * (y > 80 ? 1 : 0);
    const light = Math.max(head, body) * 0.78;
    col = col.map((v) => mix(v, 255, light));
    return [...col, 255 * edge];
  }));
}

function gift() {
  const n = 128;
  return encodePng(n, n, rgbaImage(n, n, (x, y) => {
    const box = x >= 20 && x < 108 && y >= 46 && y < 112;
    const lid = x >= 14 && x < 114 && y >= 32 && y < 50;
    const ribbonV = x >= 56 && x < 72 && y >= 32 && y < 112;
    const bowL = Math.hypot(x - 48, (y - 24) * 1.4) < 15 && Math.hypot(x - 48, (y - 24) * 1.4) > 7;
    const bowR = Math.hypot(x - 80, (y - 24) * 1.4) < 15 && Math.hypot(x - 80, (y - 24) * 1.4) > 7;
    if (ribbonV || bowL || bowR) return [...palette.gold, 255];
    if (lid) return [...palette.rose.map((v) => v * 0.9), 255];
    if (box) return [...palette.rose, 255];
    return [0, 0, 0, 0];
  }));
}

function contactQr() {
  const size = 396, margin = 4;
  const qr = QRCode.create(contactText, { errorCorrectionLevel: 'M' });
  const modules = qr.modules.size;
  const scale = Math.floor(size / (modules + 2 * margin));
  const offset = Math.floor((size - modules * scale) / 2);
  const px = Buffer.alloc(size * size, 255);
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) {
      const mx = Math.floor((x - offset) / scale), my = Math.floor((y - offset) / scale);
      if (x >= offset && y >= offset && mx < modules && my < modules && qr.modules.get(my, mx)) px[y * size + x] = 0;
    }
  return encodePng(size, size, px, 0);
}

function updateHero() {
  const w = 1254, h = 540;
  const list = blobs(11, 9, w, h, [palette.violet, palette.blue, palette.teal, palette.rose]);
  const rnd = random(12);
  const grain = Array.from({ length: 4096 }, () => rnd() * 10 - 5);
  return encodePng(w, h, rgbaImage(w, h, (x, y) => {
    const [r, g, b] = blobColour([24, 26, 56], list, x, y);
    const n = grain[(x * 31 + y * 17) & 4095];
    return [r + n, g + n, b + n, 255];
  }));
}

function walletBand() {
  const w = 1600, h = 464;
  const list = blobs(21, 10, w, h * 0.6, [palette.teal, palette.violet, palette.blue, palette.gold]);
  return encodePng(w, h, rgbaImage(w, h, (x, y) => {
    const [r, g, b] = blobColour([92, 110, 230], list, x, y);
    const wave = Math.sin(x / 140 + Math.sin(x / 390) * 2) * 30;
    const alpha = 255 * (1 - smooth(h * 0.25 + wave, h, y));
    return [r, g, b, alpha];
  }));
}

// The panel lays the dither over the aurora with a hard-light blend at 43 percent opacity. Its dots
// are pure white, and hard light of white over any colour is white, so that blend is plain white laid
// over at the dots' own alpha times 0.43: baked into the alpha here, the page draws the dither as an
// ordinary translucent picture, without a blend the renderer would have to compute every frame.
const DITHER_ALPHA = Math.round(46 * 0.43);
function dither() {
  const w = 640, h = 454;
  const bayer = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5];
  const px = Buffer.alloc(w * h * 2);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const level = 0.5 + 0.5 * Math.sin(x / 53) * Math.cos(y / 41);
      const on = level * 16 > bayer[(y & 3) * 4 + (x & 3)];
      const i = (y * w + x) * 2;
      px[i] = on ? 255 : 0;
      px[i + 1] = on ? DITHER_ALPHA : 0;
    }
  return encodePng(w, h, px, 4);
}

function aurora() {
  const w = 1026, h = 729;
  const list = blobs(31, 8, w, h, [palette.violet, palette.teal, palette.blue, palette.rose]);
  const data = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const [r, g, b] = blobColour(palette.ink, list, x, y);
      const i = (y * w + x) * 4;
      data[i] = clamp(r, 0, 255);
      data[i + 1] = clamp(g, 0, 255);
      data[i + 2] = clamp(b, 0, 255);
      data[i + 3] = 255;
    }
  return jpeg.encode({ data, width: w, height: h }, 86).data;
}

// Two agent logos: plain geometric marks of our own.
function arcsLogo() {
  const arcs = [0, 1, 2]
    .map((k) => {
      const a = -0.9 + k * 0.9;
      const x1 = 32 + Math.cos(a - 0.5) * 22, y1 = 34 + Math.sin(a - 0.5) * 22;
      const x2 = 32 + Math.cos(a + 0.5) * 22, y2 = 34 + Math.sin(a + 0.5) * 22;
      return `  <path d="M${x1.toFixed(2)} ${y1.toFixed(2)} A22 22 0 0 1 ${x2.toFixed(2)} ${y2.toFixed(2)}" stroke="url(#g)" stroke-width="7" stroke-linecap="round" fill="none"/>`;
    })
    .join('\n');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ff6eaa"/><stop offset="1" stop-color="#7c5cff"/></linearGradient></defs>
  <circle cx="32" cy="34" r="9" fill="url(#g)"/>
${arcs}
</svg>
`;
}
function hexLogo() {
  const ring = (r) =>
    Array.from({ length: 6 }, (_, k) => {
      const a = (Math.PI / 3) * k - Math.PI / 2;
      return `${(32 + Math.cos(a) * r).toFixed(2)},${(32 + Math.sin(a) * r).toFixed(2)}`;
    }).join(' ');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <polygon points="${ring(28)}" fill="#121626"/>
  <polygon points="${ring(20)}" fill="none" stroke="#28c8be" stroke-width="4"/>
  <polygon points="${ring(10)}" fill="#408cff"/>
</svg>
`;
}

// The wordmark's extra-bold face, cut to the glyphs it shows.
function brandFont(target) {
  const source = process.env.VELTO_BRAND_FONT ?? settings.brandFont;
  if (!existsSync(source)) throw new Error(`brand font not found: ${source} (bash scripts/install-deps.sh installs it)`);
  // Debian's fonttools module, run by the system interpreter (a user-level python may lack it).
  const python = process.env.VELTO_PYTHON ?? '/usr/bin/python3';
  execFileSync(python, ['-m', 'fontTools.subset', source, `--text=${settings.brandText}`, '--flavor=woff2', '--no-hinting', '--desubroutinize',
    '--layout-features=kern', `--output-file=${target}`], { stdio: 'inherit' });
}

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
const files = {
  'avatar-default.png': avatar,
  'gift.png': gift,
  'contact-qr.png': contactQr,
  'update-modal-hero.png': updateHero,
  'wallet-bg.png': walletBand,
  'dither.png': dither,
  'aurora.jpg': aurora,
  'openclaw-color.svg': arcsLogo,
  'hermes-agent.svg': hexLogo,
};
for (const [name, draw] of Object.entries(files)) writeFileSync(join(out, name), draw());
brandFont(join(out, 'brand-extrabold.woff2'));
