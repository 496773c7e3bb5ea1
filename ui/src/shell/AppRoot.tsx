import { AppProvider } from '../state';
import { AppShell } from './AppShell';

export function AppRoot() {
  return (
    <AppProvider>
      <div class="stage">
        {/* The second click of a double click would land on whatever the first one opened, and its
            press would take focus there; fields keep their double-click word selection. */}
        <div
          class="window"
          onClickCapture={(e) => e.detail > 1 && (e.stopPropagation(), e.preventDefault())}
          onMouseDownCapture={(e) =>
            e.detail > 1 && !(e.target as Element).closest('input,textarea') && e.preventDefault()
          }
        >
          <AppShell />
        </div>
      </div>
    </AppProvider>
  );
}
