// The top-level view: it owns the page-wide state, starts the frame and mounts the view Parts.
import { MotionConfig } from 'motion/react';
import { useCallback, useRef, useState } from 'react';
import { AgentDialogs } from './agents/AgentDialogs';
import { AgentList } from './agents/AgentList';
import { useAgentsPart } from './agents/useAgents';
import { DiagnosisDialog } from './diagnosis/DiagnosisDialog';
import { useDiagnosisPart } from './diagnosis/useDiagnosis';
import { createFrame, type Frame, type PageDeps } from './frame/frame';
import { FrameContext, useAppState, useFrame } from './frame/FrameContext';
import { createAppStore } from './frame/store';
import { Toast } from './frame/Toast';
import { useFrameEffects } from './frame/useStartup';
import { LoginView, MainView } from './frame/Views';
import { BalanceRow } from './header/BalanceRow';
import { HeaderDialogs } from './header/HeaderDialogs';
import { TopBar } from './header/TopBar';
import { useHeaderPart } from './header/useHeader';
import { LoginScreen } from './login/LoginScreen';
import { useLoginPart } from './login/useLogin';
import { PartsContext, type Parts, type PartsLink } from './page';
import { UpdateDialog } from './update/UpdateDialog';
import { useUpdatePart } from './update/useUpdate';

// `frame` or `deps` replace the page's surroundings in tests; the program passes neither.
export function App({ frame: given, deps }: { frame?: Frame; deps?: PageDeps }) {
  const [frame] = useState(() => given ?? createFrame(createAppStore(), deps));
  return (
    <FrameContext.Provider value={frame}>
      <MotionConfig reducedMotion="user">
        <Page />
      </MotionConfig>
    </FrameContext.Provider>
  );
}

function Page() {
  const state = useAppState();
  const frame = useFrame();
  const link = useRef<Parts>(null as unknown as Parts) as PartsLink & { current: Parts };
  const parts: Parts = {
    login: useLoginPart(frame, link),
    header: useHeaderPart(frame, link),
    update: useUpdatePart(frame, link),
    agents: useAgentsPart(frame, link),
    diagnosis: useDiagnosisPart(frame, link),
  };
  link.current = parts;
  useFrameEffects(frame, state, link);
  const expireToast = useCallback((id: number) => frame.dispatch({ type: 'frame/toastExpired', id }), [frame]);

  return (
    <PartsContext.Provider value={link}>
      {state.frame.view === 'login' ? (
        <LoginView>
          <LoginScreen />
        </LoginView>
      ) : (
        <MainView
          topBar={<TopBar />}
          balanceRow={<BalanceRow />}
          agentList={<AgentList />}
          dialogs={
            <>
              <HeaderDialogs />
              <AgentDialogs />
              <DiagnosisDialog />
              <UpdateDialog />
            </>
          }
        />
      )}
      <Toast toast={state.frame.toast} clock={frame.clock} onExpire={expireToast} />
    </PartsContext.Provider>
  );
}
