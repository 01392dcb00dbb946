// The contact QR image: the page ships one, and swaps in the site's current copy once it has loaded.
import { prodEnvironment } from '../core/environment';

export const siteContactQrUrl = new URL('/contact-qr.png', prodEnvironment.siteUrl).toString();

// Resolves once the picture has loaded, rejects when it cannot.
export function preloadImage(url: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve();
    image.onerror = () => reject(new Error(`could not load ${url}`));
    image.src = url;
  });
}
