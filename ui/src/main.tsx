import { render } from 'preact';
import './styles/app.css';
import { askSignInConfigEarly, setRequestLocale } from './api';
import { AppRoot } from './shell';
import { loadPreferences } from './state/preferences';

// Asked before the first render, side by side with the reading of a remembered session: when no
// session comes back, the sign-in screen has its answer already.
setRequestLocale(loadPreferences().locale);
askSignInConfigEarly();
render(<AppRoot />, document.getElementById('root')!);
