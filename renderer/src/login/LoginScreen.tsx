// The login view's content: the brand panel and the form. Placeholder until the login screen is built.
import { PageBanner } from '../frame/Banner';
import { useAppState, useFrame } from '../frame/FrameContext';

export function LoginScreen() {
  const frame = useFrame();
  const { frame: state } = useAppState();
  return (
    <div className="login-screen">
      <section className="login-brand">
        <h1 className="wordmark">Velto</h1>
      </section>
      <section className="login-form">
        <h2>登录 / 注册</h2>
        <PageBanner banner={state.banner} onClose={frame.clearBanner} />
      </section>
    </div>
  );
}
