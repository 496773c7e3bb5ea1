import { describe, expect, it, vi } from 'vitest';
import { storageGet, storageRemove, storageSet } from '.';

describe('storage wrappers', () => {
  it('round-trip values and never throw when storage fails', () => {
    storageSet('accel.desktop.lastEmail', 'a@b.c');
    expect(storageGet('accel.desktop.lastEmail')).toBe('a@b.c');
    storageRemove('accel.desktop.lastEmail');
    expect(storageGet('accel.desktop.lastEmail')).toBeNull();

    const boom = () => {
      throw new DOMException('denied', 'SecurityError');
    };
    const spies = [
      vi.spyOn(Storage.prototype, 'getItem').mockImplementation(boom),
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(boom),
      vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(boom),
    ];
    try {
      expect(storageGet('k')).toBeNull();
      expect(() => storageSet('k', 'v')).not.toThrow();
      expect(() => storageRemove('k')).not.toThrow();
    } finally {
      spies.forEach((s) => s.mockRestore());
    }
  });
});
