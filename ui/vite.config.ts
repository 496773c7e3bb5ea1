import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import { fileURLToPath } from 'node:url';
import { appVersionDefine } from './appVersion.mjs';

const uiRoot = fileURLToPath(new URL('.', import.meta.url));

// The native build passes its own output directory so that each preset keeps its own table.
export default defineConfig({
  root: uiRoot,
  base: '/',
  publicDir: false,
  plugins: [preact()],
  envPrefix: 'QUORVEL_',
  define: appVersionDefine(),
  build: {
    outDir: process.env.QUORVEL_UI_OUT_DIR ?? fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    modulePreload: false,
    assetsInlineLimit: 0,
    target: 'es2022',
    reportCompressedSize: false,
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
});
