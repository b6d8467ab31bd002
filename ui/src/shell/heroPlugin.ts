import { heroui } from '@heroui/react';

// The brand's violet as the component kit's primary colour, its focus rings
// included, and a dark background a shade above black.
const violet = {
  50: '#f5f3ff',
  100: '#ede9fe',
  200: '#ddd6fe',
  300: '#c4b5fd',
  400: '#a78bfa',
  500: '#8b5cf6',
  600: '#7c3aed',
  700: '#6d28d9',
  800: '#5b21b6',
  900: '#4c1d95',
};

const violetOnDark = {
  50: violet[900],
  100: violet[800],
  200: violet[700],
  300: violet[600],
  400: violet[500],
  500: violet[400],
  600: violet[300],
  700: violet[200],
  800: violet[100],
  900: violet[50],
};

export default heroui({
  themes: {
    light: {
      colors: {
        primary: { ...violet, DEFAULT: violet[600], foreground: '#ffffff' },
        focus: { DEFAULT: violet[500] },
      },
    },
    dark: {
      colors: {
        background: { DEFAULT: '#18181b' },
        content1: { DEFAULT: '#1f1f23', foreground: '#fafafa' },
        primary: { ...violetOnDark, DEFAULT: violet[500], foreground: '#ffffff' },
        focus: { DEFAULT: violet[400] },
      },
    },
  },
});
