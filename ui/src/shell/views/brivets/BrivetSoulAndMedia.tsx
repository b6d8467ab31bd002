import { useModelFrame } from '../../../areas/data/catalog';
import { AvatarPreviews, profileKey } from '../../../areas/data/media';
import { SoulPicker } from '../../../areas/behaviour/modelSetup';
import { setBrivetSoul } from '../../../areas/behaviour/brivet/lazyConfigurationSaves';
import { isHierarchicalManager } from '../../../areas/data/workspace/rules';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { useWorkspaceParts } from '../../../areas/data/workspace/useWorkspace';
import { errorMessage } from '../../../kit/errorMessage';
import { runSerialized } from '../../../kit/serialQueue';
import { useShellOperations } from '../../ShellContext';

export interface BrivetSoulAndMediaProps {
  brivet: BrivetConfiguration;
}

/** The soul picker and the avatar candidates of a Brivet's page (its voice is in the abilities card). */
export function BrivetSoulAndMedia({ brivet }: BrivetSoulAndMediaProps) {
  const shell = useShellOperations();
  const frame = useModelFrame();
  const snapshot = useWorkspaceParts('workspace', 'me', 'orgChart');
  const key = snapshot ? profileKey(chatScope(snapshot), brivet.id) : undefined;
  // Only the Brivet's managers change its soul or avatar; others see them read-only.
  const canManage = snapshot ? isHierarchicalManager(snapshot.orgChart, snapshot.me.id, brivet.id) : false;

  const changeSoul = (soul: string) => {
    runSerialized(brivet.id, () => setBrivetSoul(brivet.id, soul))
      .then(() => shell.refresh())
      .catch((error: unknown) => shell.showError(errorMessage(error)));
  };
  return (
    <div className="flex flex-col gap-4">
      <SoulPicker
        id="brivet-soul-picker"
        value={brivet.soul}
        disabled={!canManage}
        models={frame.models}
        onSelect={changeSoul}
        label={`Soul model for ${brivet.displayName}`}
      />
      {key && canManage && (
        <section
          aria-labelledby="brivet-avatar-title"
          className="rounded-xl border border-divider bg-content1 px-4 py-3"
        >
          <h3 id="brivet-avatar-title" className="mb-3 text-sm font-semibold text-foreground">
            Avatar
          </h3>
          <AvatarPreviews
            key={key}
            id="brivet-avatar"
            profileKey={key}
            suggestedPrompt={`Create a distinctive square (1:1) social profile avatar for ${brivet.displayName}, an AI coworker.`}
            onChange={() => void shell.refresh()}
          />
        </section>
      )}
    </div>
  );
}
