export * from './types';
export { ServiceCode } from './serviceCodes.mjs';
export {
  api,
  ApiRequestError,
  createApiClient,
  errorText,
  getRequestLocale,
  setRequestLocale,
  unwrapEnvelope,
} from './client';
export type { ApiClient, ApiClientOptions, ApiOutcome } from './client';
export { getAccessToken, setAccessToken } from './token';
export {
  clearSession,
  onSessionExpired,
  readRefreshToken,
  refreshSession,
  onSessionNotice,
  storeSession,
  withSessionRetry,
} from './session';
export type { SessionNotice } from './session';
export { invokeBridge, openExternal } from './bridge';
export type { BridgeArgs, BridgeCommand, BridgeObject, BridgeResult, BridgeSchema } from './bridge';
export { askSignInConfigEarly, dropEarlySignInConfig, takeEarlySignInConfig } from './startConfig';
