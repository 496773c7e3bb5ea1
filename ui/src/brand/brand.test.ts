import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import schema from './brand.schema.json';
import { apiBaseUrl, appVersion, brandProfile, stripOneSlash, webBaseUrl } from './index';

describe('brand profile', () => {
  it('carries the values the interface reads', () => {
    expect(brandProfile).toMatchObject({ id: 'default', name: '翎骁加速器', primaryColor: '#D8322B' });
    expect(Object.keys(brandProfile)).toEqual([
      '$schema',
      'id',
      'name',
      'primaryColor',
      'logo',
      'domains',
      'supportEmail',
      'abuseEmail',
      'links',
      'downloads',
      'defaultLocale',
      'locales',
    ]);
    expect(Object.isFrozen(brandProfile.domains)).toBe(true);
  });

  it('shows the version of the program, its package and its setup', () => {
    const cmake = readFileSync(resolve(__dirname, '../../../CMakeLists.txt'), 'utf8');
    const pkg = JSON.parse(readFileSync(resolve(__dirname, '../../../package.json'), 'utf8')) as { version: string };
    expect(cmake).toContain(`project(quorvel VERSION ${appVersion} `);
    expect(pkg.version).toBe(appVersion);
  });

  it('names every field it has in the schema, and requires them', () => {
    expect(Object.keys(schema.properties).sort()).toEqual(Object.keys(brandProfile).sort());
    expect([...schema.required].sort()).toEqual(
      Object.keys(brandProfile)
        .filter((k) => k !== '$schema')
        .sort(),
    );
  });

  it('defaults the base URLs to the local service', () => {
    expect(apiBaseUrl).toBe('http://127.0.0.1:3001/api/v1');
    expect(webBaseUrl).toBe('http://127.0.0.1:3000');
  });

  it.each([
    ['https://a.test/api/v1/', 'https://a.test/api/v1'],
    ['https://a.test//', 'https://a.test/'],
    ['https://a.test', 'https://a.test'],
    ['', ''],
  ])('stripOneSlash(%j) = %j', (input, output) => {
    expect(stripOneSlash(input)).toBe(output);
  });

  it('takes the base URLs from the build settings', async () => {
    vi.stubEnv('QUORVEL_API_BASE_URL', 'https://api.test/api/v1/');
    vi.stubEnv('QUORVEL_WEB_BASE_URL', 'https://web.test//');
    vi.resetModules();
    try {
      const fresh = await import('./index');
      expect(fresh.apiBaseUrl).toBe('https://api.test/api/v1');
      expect(fresh.webBaseUrl).toBe('https://web.test/');
    } finally {
      vi.unstubAllEnvs();
    }
  });
});
