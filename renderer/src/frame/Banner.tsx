import type { Banner as BannerRecord } from './frameState';
import { Icon } from './icons';

export function Banner({ banner, onClose }: { banner: BannerRecord; onClose: () => void }) {
  return (
    <div className={`banner banner-${banner.kind}`} role={banner.kind === 'error' ? 'alert' : 'status'}>
      <span className="banner-icon">
        <Icon name={banner.kind} />
      </span>
      <div className="banner-body">
        <strong className="banner-title">{banner.title}</strong>
        <span className="banner-text">
          {banner.segments
            ? banner.segments.map((segment, index) =>
                typeof segment === 'string' ? (
                  <span key={index}>{segment}</span>
                ) : (
                  <button key={index} type="button" className="banner-link" onClick={segment.action}>
                    {segment.label}
                  </button>
                ),
              )
            : banner.text}
        </span>
      </div>
      <button type="button" className="banner-close" aria-label="关闭提示" onClick={onClose}>
        <Icon name="close" size={14} />
      </button>
    </div>
  );
}

// The page's current banner, if any; its close button clears it whatever its kind.
export function PageBanner({ banner, onClose }: { banner: BannerRecord | null; onClose: () => void }) {
  return banner ? <Banner banner={banner} onClose={onClose} /> : null;
}
