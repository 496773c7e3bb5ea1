import { AppProvider } from '../state';
import type { ConnectionCore } from '../core';
import { AppShell } from './AppShell';

export function AppRoot({ core }: { core?: ConnectionCore }) {
  return (
    <AppProvider core={core}>
      <div class="stage">
        {/* The second click of a double click would land on whatever the first one opened. */}
        <div class="window" onClickCapture={(e) => e.detail > 1 && (e.stopPropagation(), e.preventDefault())}>
          <AppShell />
        </div>
      </div>
    </AppProvider>
  );
}
