export declare function projectVersion(): string;
export declare function appVersionDefine(): { __QUORVEL_APP_VERSION__: string };
