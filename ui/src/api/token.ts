// The access token lives only in this module's memory; it is never written anywhere.
let accessToken: string | null = null;

export function getAccessToken(): string | null {
  return accessToken;
}

export function setAccessToken(token: string | null | undefined): void {
  accessToken = token ? token : null;
}
