import { render } from 'preact';
import { App } from './main/App';

render(<App />, document.getElementById('root')!);
