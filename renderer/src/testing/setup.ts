// Shared by every page test: waits are for conditions, with limits generous enough for a loaded
// two-core machine (Testing Library's own default of one second is not).
import { configure } from '@testing-library/dom';

configure({ asyncUtilTimeout: 15_000 });
