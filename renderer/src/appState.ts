// The page-wide state, owned by the top-level view: one slice per concern, each with its own reducer
// and its own actions (named "slice/what"). A slice also hears the frame's two logouts, translated
// into an action of its own, so that each resets what the logout resets in it.
import { agentsReducer, initialAgentsState, type AgentsAction, type AgentsState } from './agents/agentsState';
import {
  diagnosisReducer,
  initialDiagnosisState,
  type DiagnosisAction,
  type DiagnosisState,
} from './diagnosis/diagnosisState';
import { frameReducer, initialFrameState, type FrameAction, type FrameState } from './frame/frameState';
import { headerReducer, initialHeaderState, type HeaderAction, type HeaderState } from './header/headerState';
import { initialLoginForm, loginFormReducer, type LoginFormAction, type LoginFormState } from './login/loginState';
import { initialUpdateState, updateReducer, type UpdateAction, type UpdateState } from './update/updateState';

export interface AppState {
  frame: FrameState;
  login: LoginFormState;
  header: HeaderState;
  agents: AgentsState;
  diagnosis: DiagnosisState;
  update: UpdateState;
}

export type AppAction = FrameAction | LoginFormAction | HeaderAction | AgentsAction | DiagnosisAction | UpdateAction;

export const initialAppState: AppState = {
  frame: initialFrameState,
  login: initialLoginForm,
  header: initialHeaderState,
  agents: initialAgentsState,
  diagnosis: initialDiagnosisState,
  update: initialUpdateState,
};

interface Slice<S, A extends AppAction> {
  prefix: string;
  reduce(state: S, action: A): S;
  // The slice's own action for a frame action, when it has to follow it.
  follow?(action: FrameAction): A | undefined;
}

type Slices = { [K in keyof AppState]: Slice<AppState[K], Extract<AppAction, { type: `${K}/${string}` }>> };

const slices: Slices = {
  frame: { prefix: 'frame/', reduce: frameReducer },
  login: {
    prefix: 'login/',
    reduce: loginFormReducer,
    follow: (action) => (action.type === 'frame/userLoggedOut' ? { type: 'login/reset' } : undefined),
  },
  header: { prefix: 'header/', reduce: headerReducer, follow: (action) => headerFollows(action) },
  agents: {
    prefix: 'agents/',
    reduce: agentsReducer,
    follow: (action) => (action.type === 'frame/userLoggedOut' ? { type: 'agents/loggedOut' } : undefined),
  },
  diagnosis: {
    prefix: 'diagnosis/',
    reduce: diagnosisReducer,
    follow: (action) => (action.type === 'frame/userLoggedOut' ? { type: 'diagnosis/resultClosed' } : undefined),
  },
  update: { prefix: 'update/', reduce: updateReducer },
};

// Both logouts close the user menu and the header's dialogs.
function headerFollows(action: FrameAction): HeaderAction | undefined {
  return action.type === 'frame/forcedOut' || action.type === 'frame/userLoggedOut' ? { type: 'header/loggedOut' } : undefined;
}

function reduceSlice<S, A extends AppAction>(slice: Slice<S, A>, state: S, action: AppAction): S {
  if (action.type.startsWith(slice.prefix)) return slice.reduce(state, action as A);
  if (slice.follow && action.type.startsWith('frame/')) {
    const own = slice.follow(action as FrameAction);
    if (own) return slice.reduce(state, own);
  }
  return state;
}

export function appReducer(state: AppState, action: AppAction): AppState {
  let changed = false;
  const next = { ...state };
  for (const key of Object.keys(slices) as (keyof AppState)[]) {
    const reduced = reduceSlice(slices[key] as Slice<unknown, AppAction>, state[key], action);
    if (reduced !== state[key]) {
      (next as Record<keyof AppState, unknown>)[key] = reduced;
      changed = true;
    }
  }
  return changed ? next : state;
}
