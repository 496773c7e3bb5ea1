import { render } from 'preact';
import './styles/app.css';
import logo from '../assets/logo.png';

function Placeholder() {
  return (
    <main>
      <img src={logo} alt="" width={96} height={96} />
      <p>翎骁加速器</p>
    </main>
  );
}

render(<Placeholder />, document.getElementById('root')!);
