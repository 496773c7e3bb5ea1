/** Every response body of the account service, success or failure. */
export interface Envelope<T = unknown> {
  code: number;
  message: string;
  data: T;
}

export interface Me {
  email: string;
  isVip: boolean;
  hasAccess: boolean;
  vipExpiresAt: string | null;
  freeExpiresAt: string | null;
}

export interface AuthResult {
  accessToken: string;
  refreshToken: string;
  user: Me;
}

export interface AuthConfig {
  passwordLogin: boolean;
  codeLogin: boolean;
}

export interface Plan {
  id: string;
  months: number;
  days: number;
  /** Minor units of `currency`. */
  price: number;
  /** Minor units of `currency`. */
  monthlyPrice: number;
  currency: string;
}

export interface CheckinStatus {
  checkedInToday: boolean;
  rewardMinutes: number;
}

export interface CheckinResult {
  rewardMinutes: number;
}

export interface EmailCodeResult {
  cooldownSeconds?: number;
}
