// Lint rules of the interface: ESLint's and typescript-eslint's recommended
// sets with type information, and the Rules of React. Formatting is Prettier's
// job alone (eslint-config-prettier switches off the rules it would fight).
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig, globalIgnores } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { LAYERS, forbiddenForFile } from './scripts/layers.js';

// `no-restricted-imports` sees the specifier as written, so each folder's
// files are matched by depth: from src/areas/data/journal/a.ts, `../workspace`
// and `../../behaviour/engine` name folders of the table, and so does each
// other way up from a deeper file.
const MAX_DEPTH = 6;
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

/** The specifiers, as patterns, by which a file in `directory` (under src/) names `target`. */
function namings(directory, target) {
  const from = directory.split('/');
  const to = target.split('/');
  const patterns = [];
  for (let up = 1; up <= from.length; up += 1) {
    const base = from.slice(0, from.length - up);
    if (base.some((part, index) => to[index] !== part)) continue;
    const rest = to.slice(base.length);
    if (rest.length === 0) continue;
    patterns.push(`^${'\\.\\./'.repeat(up)}${escape(rest.join('/'))}(?:/|$)`);
  }
  return patterns;
}

function layerRules(files, directory) {
  const forbidden = forbiddenForFile(`${directory}/x.ts`);
  if (forbidden.length === 0) return [];
  return [
    {
      files,
      ...(directory.startsWith('shell') && !directory.startsWith('shell/views')
        ? { ignores: ['src/shell/views/**', '**/*.test.{ts,tsx}'] }
        : {}),
      rules: {
        'no-restricted-imports': [
          'error',
          {
            patterns: forbidden.flatMap(({ folder, message }) =>
              namings(directory, folder).map((regex) => ({ regex, message })),
            ),
          },
        ],
      },
    },
  ];
}

const layerBlocks = LAYERS.flatMap((layer) => layer.folders).flatMap((folder) =>
  Array.from({ length: MAX_DEPTH }, (_, depth) => {
    const glob = `src/${folder}/${'*/'.repeat(depth)}*.{ts,tsx}`;
    // The shell's frame may not import screens; its views and tests may.
    return layerRules([glob], `${folder}${'/x'.repeat(depth)}`);
  }).flat(),
);

export default defineConfig([
  globalIgnores(['dist/**', 'node_modules/**']),
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  reactHooks.configs.flat.recommended,
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // Native commands reject with their sentence as a plain string, and the
      // interface passes such values on unchanged.
      '@typescript-eslint/prefer-promise-reject-errors': 'off',
      '@typescript-eslint/only-throw-error': 'off',
      // `async` marks a function whose failures are rejections, awaited or not.
      '@typescript-eslint/require-await': 'off',
      // The interface checks texts for control characters on purpose.
      'no-control-regex': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      'prefer-const': ['error', { ignoreReadBeforeAssign: true }],
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    // Tests build loose fixtures and read results of stand-ins on purpose.
    files: ['**/*.test.{ts,tsx}', '**/testing/**', 'e2e/**'],
    rules: {
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-unsafe-argument': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-return': 'off',
      '@typescript-eslint/unbound-method': 'off',
    },
  },
  ...layerBlocks,
  {
    // Which window the page runs in is decided once, by the host backend; an
    // area gives its two implementations to `hostBackend`, and a test installs
    // a stand-in host (native/testing/fakeHost).
    files: ['src/**/*.{ts,tsx}', 'e2e/**/*.ts', 'scripts/**/*.{js,ts}'],
    ignores: ['src/native/**'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: "ImportSpecifier[imported.name='isDesktop'], MemberExpression[property.name='isDesktop']",
          message:
            'Ask `hostBackend` (src/native/backend) for the implementation instead of asking whether the page runs in the desktop window.',
        },
      ],
    },
  },
  {
    files: ['**/*.js'],
    extends: [tseslint.configs.disableTypeChecked],
  },
  prettier,
]);
