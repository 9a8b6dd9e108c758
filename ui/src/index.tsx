import { render } from 'preact';
import { sweepHeap } from './heap-sweep';
import { pageHost } from './host';
import { App } from './main/App';
import './style/index.css';

render(<App host={pageHost()} />, document.getElementById('root')!);
sweepHeap();
