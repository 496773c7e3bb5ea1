import { render } from 'preact';
import './styles/app.css';
import { AppRoot } from './shell';

render(<AppRoot />, document.getElementById('root')!);
