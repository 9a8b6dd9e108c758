// Root component: draws the lobby shell header until the controller takes over.
export function App() {
  return (
    <div class="shell Console">
      <header>
        <span class="brand">Halvane</span>
        <code>PRIVATE PILOT</code>
      </header>
    </div>
  );
}
