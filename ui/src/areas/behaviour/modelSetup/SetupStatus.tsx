/** The line every failure and check result is shown in. */
export function SetupStatus({ status }: { status: string }) {
  return (
    <p
      id="model-setup-status"
      role="status"
      className={`min-h-5 text-sm ${status ? 'text-danger-600 dark:text-danger-400' : 'text-default-500'}`}
    >
      {status}
    </p>
  );
}
