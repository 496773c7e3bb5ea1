export { AppRoot } from './AppRoot';
export { AppShell, type OverlayId, type TabId } from './AppShell';
