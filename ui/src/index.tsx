import { render } from 'preact';
import { App } from './main/App';
import './style/index.css';

render(<App />, document.getElementById('root')!);
