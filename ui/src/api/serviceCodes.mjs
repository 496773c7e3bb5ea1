// The account service's envelope codes by name. Plain JavaScript so that the interface (through
// Vite) and the local account service (plain Node) import this one file.
export const ServiceCode = Object.freeze({
  ok: 0,
  notSignedIn: 1001,
  badCredentials: 1002,
  badCode: 1003,
  invalidInput: 1004,
  sessionExpired: 1005,
  loginModeOff: 1006,
  tooManyRequests: 1011,
  alreadyCheckedIn: 2001,
  notFound: 4004,
  methodNotAllowed: 4005,
  // Also what the interface assumes when a failure body carries no code.
  internal: 5000,
});
