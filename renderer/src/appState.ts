// The page-wide state, owned by the top-level view: one slice per concern, each with its own reducer.
// Every action reaches every slice, so that a frame action (a logout) resets what each slice owns.
import { agentsReducer, initialAgentsState, type AgentsAction, type AgentsState } from './agents/agentsState';
import {
  diagnosisReducer,
  initialDiagnosisState,
  type DiagnosisAction,
  type DiagnosisState,
} from './diagnosis/diagnosisState';
import { frameReducer, initialFrameState, type FrameAction, type FrameState } from './frame/frameState';
import { headerReducer, initialHeaderState, type HeaderAction, type HeaderState } from './header/headerState';
import { initialLoginState, loginReducer, type LoginAction, type LoginState } from './login/loginState';
import { initialUpdateState, updateReducer, type UpdateAction, type UpdateState } from './update/updateState';

export interface AppState {
  frame: FrameState;
  login: LoginState;
  header: HeaderState;
  agents: AgentsState;
  diagnosis: DiagnosisState;
  update: UpdateState;
}

export type AppAction = FrameAction | LoginAction | HeaderAction | AgentsAction | DiagnosisAction | UpdateAction;

export const initialAppState: AppState = {
  frame: initialFrameState,
  login: initialLoginState,
  header: initialHeaderState,
  agents: initialAgentsState,
  diagnosis: initialDiagnosisState,
  update: initialUpdateState,
};

function isFrameAction(action: AppAction): action is FrameAction {
  return action.type.startsWith('frame/');
}

export function appReducer(state: AppState, action: AppAction): AppState {
  const next: AppState = {
    frame: isFrameAction(action) ? frameReducer(state.frame, action) : state.frame,
    login: loginReducer(state.login, action),
    header: headerReducer(state.header, action),
    agents: agentsReducer(state.agents, action),
    diagnosis: diagnosisReducer(state.diagnosis, action),
    update: updateReducer(state.update, action),
  };
  const same = (Object.keys(next) as (keyof AppState)[]).every((key) => next[key] === state[key]);
  return same ? state : next;
}
