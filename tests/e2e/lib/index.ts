export { buildUi, type UiSettings } from './build';
export { contentSecurityPolicy, serveDist, type Served } from './serve';
export {
  bridgeObjectName,
  FakeBridge,
  launchBrowser,
  linkInterceptorPath,
  linkInterceptorSource,
  newClientPage,
  refreshTokenKey,
  screenshot,
  type BridgeCall,
  type ClientPage,
  type ClientPageOptions,
} from './browser';
export { describeViolations, runAxe, wcagTags, type AxeViolation } from './axe';
export {
  freePort,
  ServiceControl,
  startDevService,
  type DevService,
  type Fault,
  type RecordedRequest,
} from './service';
export { useClientEnv, type ClientEnv } from './env';
export { artifactsDir, repoRoot, screenshotsDir } from './paths';
export * from './client';
export {
  hostFraming,
  openWindowsClient,
  WebView2HostStandIn,
  windowsAppOrigin,
  type FramedCall,
  type HostReply,
  type PostedMessage,
  type WindowsClientPage,
} from './webview2';
