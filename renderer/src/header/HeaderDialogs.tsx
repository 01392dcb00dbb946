// The about and contact dialogs of the header.
import { Dialog } from '../frame/Dialog';
import { useAppState } from '../frame/FrameContext';
import { useParts } from '../page';
import { aboutSections, aboutSubtitle, aboutTitle } from './aboutTexts';

export function AboutDialog({ onClose }: { onClose(): void }) {
  const { what, guarantees, enterprise } = aboutSections;
  return (
    <Dialog title={aboutTitle} onClose={onClose} className="about-dialog">
      <h2 className="header-dialog__title">{aboutTitle}</h2>
      <p className="about__subtitle">{aboutSubtitle}</p>
      <section className="about__section">
        <h3>{what.heading}</h3>
        <p>{what.text}</p>
      </section>
      <section className="about__section">
        <h3>{guarantees.heading}</h3>
        <ul>
          {guarantees.items.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      </section>
      <section className="about__section">
        <h3>{enterprise.heading}</h3>
        <p>{enterprise.text}</p>
      </section>
    </Dialog>
  );
}

export function ContactDialog({ qrImage, onClose }: { qrImage: string; onClose(): void }) {
  return (
    <Dialog title="联系客服" onClose={onClose} className="contact-dialog">
      <h2 className="header-dialog__title">联系客服</h2>
      <p className="contact__lead">扫码加入官方交流群，获取安装指导与使用支持</p>
      <img className="contact__qr" src={qrImage} alt="扫码联系客服" width={200} height={200} />
    </Dialog>
  );
}

export function HeaderDialogs() {
  const { header } = useParts();
  const state = useAppState();
  return (
    <>
      {state.header.aboutOpen && <AboutDialog onClose={header.closeAbout} />}
      {state.header.contactOpen && <ContactDialog qrImage={header.contactQrImage} onClose={header.closeContact} />}
    </>
  );
}
