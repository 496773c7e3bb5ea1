export { AppContext, AppProvider, TOAST_MS, useApp, useConnection, type AppState, type Translate } from './AppProvider';
export { defaultPreferences, loadPreferences, type Preferences, type RouteMode, type Theme } from './preferences';
