import { describe, expect, it } from 'vitest';
import { ServiceCode } from './serviceCodes.mjs';

describe('ServiceCode', () => {
  // The interface and the local service read this one table, so a slip here would not show as a
  // disagreement between them; the numbers the client tells apart are pinned to the contract.
  it.each([
    ['notSignedIn', 1001],
    ['sessionExpired', 1005],
    ['tooManyRequests', 1011],
    ['internal', 5000],
  ] as const)('%s is %i', (name, code) => {
    expect(ServiceCode[name]).toBe(code);
  });

  it('gives every code one name', () => {
    const codes = Object.values(ServiceCode);
    expect(new Set(codes).size).toBe(codes.length);
  });
});
