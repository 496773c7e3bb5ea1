import { AppProvider } from '../state';
import type { ConnectionCore } from '../core';
import { AppShell } from './AppShell';

export function AppRoot({ core }: { core?: ConnectionCore }) {
  return (
    <AppProvider core={core}>
      <div class="stage">
        <div class="window">
          <AppShell />
        </div>
      </div>
    </AppProvider>
  );
}
