import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';
import { appVersionDefine } from './ui/appVersion.mjs';

export default defineConfig({
  test: {
    projects: [
      {
        plugins: [preact()],
        define: appVersionDefine(),
        test: {
          name: 'ui',
          root: './ui',
          include: ['src/**/*.test.{ts,tsx}'],
          environment: 'happy-dom',
        },
      },
      {
        test: {
          name: 'devservice',
          root: './devservice',
          include: ['**/*.test.{js,mjs,ts}'],
          environment: 'node',
        },
      },
      {
        // Some of these run the interface's own modules in node.
        define: appVersionDefine(),
        test: {
          name: 'e2e',
          root: './tests/e2e',
          include: ['**/*.test.{ts,mjs}'],
          environment: 'node',
          testTimeout: 60_000,
          hookTimeout: 60_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
