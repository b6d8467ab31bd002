import type { InputProps } from '@heroui/react';

/** A key event of the component kit's text field: it stops at the field unless `continuePropagation` is called. */
export type FieldKeyEvent = Parameters<NonNullable<InputProps['onKeyDown']>>[0];
