// The login view's shell: the brand panel on the left, the form's pane on the right.
import './login.css';
import { BrandPanel } from './BrandPanel';
import { heroChips } from './heroChips';
import { LoginForm } from './LoginForm';
import { PointerGrid } from './PointerGrid';

export function LoginScreen() {
  return (
    <div className="login-shell">
      <BrandPanel chips={heroChips} />
      <PointerGrid className="login-pane">
        <LoginForm />
      </PointerGrid>
    </div>
  );
}
