export declare const ServiceCode: Readonly<{
  ok: 0;
  notSignedIn: 1001;
  badCredentials: 1002;
  badCode: 1003;
  invalidInput: 1004;
  sessionExpired: 1005;
  loginModeOff: 1006;
  tooManyRequests: 1011;
  alreadyCheckedIn: 2001;
  notFound: 4004;
  methodNotAllowed: 4005;
  internal: 5000;
}>;
export type ServiceCode = (typeof ServiceCode)[keyof typeof ServiceCode];
