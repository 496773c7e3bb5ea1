// Types of the service's start function and of its test endpoints, for the TypeScript test suites.

export interface DevServiceOptions {
  port?: number;
  webPort?: number;
  host?: string;
  memory?: boolean;
  dbPath?: string;
  faults?: boolean;
  quiet?: boolean;
  extraOrigins?: string[];
  tokenTtlSeconds?: number;
  now?: () => number | Date;
  codeCooldownSeconds?: number;
  checkinRewardMinutes?: number;
  passwordLogin?: boolean;
  codeLogin?: boolean;
  demoEmail?: string;
  demoPassword?: string;
}

export interface DevService {
  apiBaseUrl: string;
  webBaseUrl: string;
  port: number;
  webPort: number;
  demo: { email: string; password: string };
  close(): Promise<void>;
}

/** Body of POST /__test/faults: the forced answer for an API path. */
export interface Fault {
  method?: string;
  path: string;
  status?: number;
  code?: number;
  message?: string;
  delayMs?: number;
  answerDelayMs?: number;
  rawBody?: string;
  drop?: boolean;
  times?: number;
}

/** One entry of GET /__test/requests. */
export interface RecordedRequest {
  method: string;
  path: string;
  headers: Record<string, string | undefined>;
  bodyLength?: number;
}

export function startDevService(options?: DevServiceOptions): Promise<DevService>;
