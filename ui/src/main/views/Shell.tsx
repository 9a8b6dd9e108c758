// The full console shell: header, session bar, join bar, body and footer, drawn from the model.
import type { VNode } from 'preact';
import type { Model } from '../model';
import { ConsolePanel } from './ConsolePanel';
import { Footer } from './Footer';
import { Header } from './Header';
import { JoinBar } from './JoinBar';
import { SideColumn } from './SideColumn';
import { Strips } from './Strips';

interface ShellProps {
  model: Model;
  sessionBar?: VNode;
  devicePicker?: VNode;
}

export function Shell({ model, sessionBar, devicePicker }: ShellProps) {
  const { state, derived } = model;
  return (
    // data-live lets the style sheet size the live shells without :has(), which the desktop engine lacks.
    <div class={`shell ${state.view}`} data-live={derived.liveMode ? '' : undefined}>
      <Header model={model} />
      {state.needsInvitation && sessionBar}
      {derived.liveMode && <JoinBar model={model} devicePicker={devicePicker} />}
      <div class="body">
        <SideColumn model={model} />
        {state.view === 'Console' ? <ConsolePanel model={model} /> : <Strips model={model} />}
      </div>
      <Footer model={model} />
    </div>
  );
}
