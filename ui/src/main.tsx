import { render } from 'preact';
import './styles/app.css';
import { AppRoot } from './shell';
// Keeps the logo in the bundle until the sign-in screen references it.
import '../assets/logo.png';

render(<AppRoot />, document.getElementById('root')!);
