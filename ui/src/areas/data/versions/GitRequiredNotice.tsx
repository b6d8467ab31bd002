import { Button } from '@heroui/react';
import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../../kit/errorMessage';
import { openExternalLink } from '../../../kit/externalLinks';
import { readGitStatus, type GitStatus } from './versionClient';

/** Git's public download page. */
export const GIT_DOWNLOAD_URL = 'https://git-scm.com/downloads';

export interface GitRequiredNoticeProps {
  /** Called once git has become available after "Check again". */
  onReady?: () => unknown;
  /** Show the browser preview's notice too. */
  showPreview?: boolean;
}

type Check = { state: 'pending' } | { state: 'known'; status: GitStatus } | { state: 'failed' };

/** Tells the user when Brivets cannot be versioned: git is missing, or this is the browser preview. */
export function GitRequiredNotice({ onReady, showPreview = false }: GitRequiredNoticeProps) {
  const [check, setCheck] = useState<Check>({ state: 'pending' });
  const [failure, setFailure] = useState('');
  const [checking, setChecking] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    readGitStatus().then(
      (status) => mounted.current && setCheck({ state: 'known', status }),
      (error: unknown) => {
        if (!mounted.current) return;
        setCheck({ state: 'failed' });
        setFailure(errorMessage(error));
      },
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  if (check.state === 'pending') return null;
  const status = check.state === 'known' ? check.status : undefined;
  if (status?.available) return null;
  if (status && !status.desktop && !showPreview) return null;

  const recheck = async () => {
    if (checking) return;
    setChecking(true);
    setFailure('');
    try {
      const next = await readGitStatus();
      if (next.available) await onReady?.();
      if (mounted.current) setCheck({ state: 'known', status: next });
    } catch (error) {
      if (mounted.current) setFailure(errorMessage(error));
    } finally {
      if (mounted.current) setChecking(false);
    }
  };

  const install = () => {
    setFailure('');
    openExternalLink(GIT_DOWNLOAD_URL).catch((error: unknown) => setFailure(errorMessage(error)));
  };

  const [heading, text] = !status
    ? ['Could not check Git', 'Check again before changing a Brivet.']
    : status.desktop
      ? [
          'Install Git to save Brivets',
          'Brivet uses Git to keep every saved configuration recoverable. Install it, then check again. Your existing Brivets are still available.',
        ]
      : ['Browser preview', 'Changes have local preview history. Open the desktop app for Git-backed versions.'];

  return (
    <aside
      id="brivet-git-notice"
      className="brivet-git-notice mx-4 mt-3 rounded-xl border border-warning-300 bg-warning-50 px-4 py-3 text-sm text-warning-800 dark:border-warning-500/30 dark:bg-warning-500/10 dark:text-warning-300"
      aria-label="Brivet versioning"
    >
      <h2 className="font-semibold">{heading}</h2>
      <p>{text}</p>
      {failure && (
        <p role="alert" className="mt-2 text-danger">
          {failure}
        </p>
      )}
      <div className="mt-2 flex gap-2">
        {status?.desktop && (
          <Button id="brivet-git-install" size="sm" variant="flat" color="warning" onPress={install}>
            Install Git
          </Button>
        )}
        {(!status || status.desktop) && (
          <Button
            id="brivet-git-recheck"
            size="sm"
            variant="flat"
            color="warning"
            isDisabled={checking}
            aria-busy={checking}
            onPress={() => void recheck()}
          >
            {checking ? 'Checking…' : 'Check again'}
          </Button>
        )}
      </div>
    </aside>
  );
}
