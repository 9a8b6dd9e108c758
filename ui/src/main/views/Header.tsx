// The header: the brand, the view switcher and, in demo mode, the "Demo" badge.
import {
  Maximize2,
  Minimize2,
  PanelsTopLeft,
  Pin,
  PinOff,
  SlidersVertical,
  type LucideIcon,
} from 'lucide-preact';
import { BrandMark } from '../BrandMark';
import type { Model, View } from '../model';

const VIEWS: readonly { view: View; Icon: LucideIcon }[] = [
  { view: 'Console', Icon: PanelsTopLeft },
  { view: 'Mixer', Icon: SlidersVertical },
  { view: 'Compact', Icon: Minimize2 },
];

export function Header({ model }: { model: Model }) {
  return (
    <header>
      <span class="brand">
        <BrandMark />
        Halvane
      </span>
      <ViewSwitcher model={model} />
      {!model.derived.liveMode && <code class="demo">Demo</code>}
    </header>
  );
}

function ViewSwitcher({ model }: { model: Model }) {
  const { state, derived, ops } = model;
  const show = (view: View) => {
    // In demo mode a view change also lets go of every held talk key.
    if (!derived.liveMode) ops.clearHeld();
    ops.set('view', view);
  };
  return (
    <nav class="switcher">
      {state.view === 'Compact' ? (
        <>
          <button type="button" aria-pressed={false} onClick={() => show('Console')}>
            <Maximize2 />
            Expand
          </button>
          {/* Only the desktop window can stay above the game. */}
          {derived.desktopMode && (
            <button
              type="button"
              class="pin"
              aria-pressed={state.pinned}
              aria-label="Keep on top"
              title={state.pinned ? 'Kept above other windows' : 'Keep above other windows'}
              onClick={() => ops.setPinned(!state.pinned)}
            >
              {state.pinned ? <Pin /> : <PinOff />}
            </button>
          )}
        </>
      ) : (
        VIEWS.map(({ view, Icon }) => (
          <button
            type="button"
            key={view}
            aria-pressed={state.view === view}
            onClick={() => show(view)}
          >
            <Icon />
            {view}
          </button>
        ))
      )}
    </nav>
  );
}
