// Lint for the interface, the account service, the tests and the benchmark driver.
// Type-aware: a dropped promise, or one handed where a plain callback is expected, loses its failure
// without the compiler or a test noticing. Types come from tsconfig.eslint.json, which adds the
// plain JavaScript to what tsconfig.json covers.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  { ignores: ['**/node_modules/', 'build/', 'ui/dist/', 'test-artifacts/', 'native/', 'packaging/'] },
  {
    files: ['**/*.{ts,tsx,mts,js,mjs}'],
    extends: [js.configs.recommended, tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      parserOptions: { project: './tsconfig.eslint.json', tsconfigRootDir: import.meta.dirname },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      // As the compiler's noUnusedParameters: a leading underscore marks a name kept on purpose.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_' },
      ],
      // An `async` fake or handler without `await` is how a plain value becomes the promised result.
      '@typescript-eslint/require-await': 'off',
      // The `!` on indexed reads and `as` on generic queries are kept for the reader; none changes a type.
      '@typescript-eslint/no-unnecessary-type-assertion': 'off',
      // Every hit is String() on a value of unknown shape read off the wire, where any text will do.
      '@typescript-eslint/no-base-to-string': 'off',
    },
  },
  {
    files: ['**/*.tsx'],
    extends: [jsxA11y.flatConfigs.recommended],
  },
  {
    files: ['devservice/**/*.mjs', 'bench/**/*.mjs', 'ui/appVersion.mjs'],
    languageOptions: { globals: globals.node },
  },
  {
    // Plain JavaScript carries no types: its parameters are `any`, so these would flag nearly every line.
    files: ['**/*.{js,mjs}'],
    rules: {
      '@typescript-eslint/no-unsafe-argument': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-return': 'off',
      '@typescript-eslint/prefer-promise-reject-errors': ['error', { allowThrowingAny: true }],
    },
  },
  {
    // Beside a declaration file of the same name, TypeScript reads the declaration and leaves the
    // script out of the program, so these get the rules that need no types.
    files: ['ui/src/api/serviceCodes.mjs'],
    extends: [tseslint.configs.disableTypeChecked],
    languageOptions: { parserOptions: { project: false, projectService: false } },
  },
  {
    // The client tests' page prelude: the test appends a scenario and runs the whole text as the body
    // of an async function in the page, so its helpers are used there, not here.
    files: ['tests/client/page.js'],
    languageOptions: {
      sourceType: 'script',
      globals: globals.browser,
      parserOptions: { ecmaFeatures: { globalReturn: true } },
    },
    rules: { '@typescript-eslint/no-unused-vars': 'off' },
  },
);
