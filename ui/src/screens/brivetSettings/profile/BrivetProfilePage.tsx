import { Button } from '@heroui/react';
import { useState, type ReactNode } from 'react';
import { LuArrowLeft } from 'react-icons/lu';
import { useProfile } from '../../../areas/data/media';
import { profileKey } from '../../../areas/data/media/profileRecord';
import { focusAfterDialogs } from '../../../kit/focusAfterDialogs';
import { useLoad } from '../../../kit/load/useLoad';
import { usePersistedState } from '../../../kit/usePersistedState';
import { brivetVersionHistory } from '../../../areas/data/versions/versionClient';
import { restoreBrivet } from '../../../areas/behaviour/brivet/configurationSaves';
import { BrivetDirectoryAccessCard } from '../../../areas/behaviour/projects/BrivetDirectoryAccess';
import { useFocusAfterRender } from '../../../areas/behaviour/projects/focusKeeper';
import { UsageLimitsCard } from './UsageLimitsCard';
import { findChiefOfStaff, isHierarchicalManager } from '../../../areas/data/workspace/rules';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { BrivetConfiguration, Conversation, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { BaseInstructionsEditor } from '../prompt/BaseInstructionsEditor';
import { SystemPromptCard } from '../prompt/SystemPromptCard';
import { AbilitiesCard } from '../sections/AbilitiesCard';
import { IdentityRoleSection } from '../sections/IdentityRoleSection';
import { ReliabilitySection } from '../sections/ReliabilitySection';
import { ToolsSection } from '../sections/ToolsSection';
import { readBrivetActivity } from './activityReader';
import { ActivityCard } from './ActivityCard';
import { AvatarEditor } from './AvatarEditor';
import { ConversationsCards } from './ConversationsCards';
import { ProfileCard } from './ProfileCard';
import { circaLabel } from './profileFacts';
import { SettingsCard } from './SettingsCard';
import { currentVersionLabel } from './versionList';
import { VersionsDialog } from './VersionsDialog';
import { ZeusModeCard } from './ZeusModeCard';

export interface BrivetProfilePageProps {
  brivet: BrivetConfiguration;
  snapshot: DerivedWorkspaceSnapshot;
  onBack: () => void;
  onMessage: () => void;
  messageDisabled: boolean;
  /** Why "Message" is off, when it always is for this Brivet. */
  messageNote?: string;
  onOpenWorkflow: () => void;
  /** Brings the shown snapshot up to date after a rollback. */
  onRestored: () => Promise<void>;
  onOpenConversation: (conversation: Conversation) => void;
  /** The soul picker, when the shell has one; the current soul is shown otherwise. */
  children?: ReactNode;
}

/** A Brivet's detail page: who it is, what it did, its versions and every setting, saved as it is edited. */
export function BrivetProfilePage(props: BrivetProfilePageProps) {
  const { brivet, snapshot } = props;
  const scope = chatScope(snapshot);
  const uiKey = `${profileKey(scope, brivet.id)}:ui:`;
  const canManage = isHierarchicalManager(snapshot.orgChart, snapshot.me.id, brivet.id);
  const [editingBase, setEditingBase] = usePersistedState(`${uiKey}editingSystemPrompt`, false);
  const [editingAvatar, setEditingAvatar] = usePersistedState(`${uiKey}editing`, false);
  const [versionsOpen, setVersionsOpen] = useState(false);
  const history = useLoad(['versions', scope, brivet], () => brivetVersionHistory(scope, brivet.id));
  const activity = useLoad(['activity', scope, brivet.id], () => readBrivetActivity(scope, brivet.id));
  // Every save reads the history again; meanwhile the card keeps the last version, so its button (which
  // the versions dialog gives the focus back to) stays on the page.
  const loadedVersion = currentVersionLabel(history.value);
  const [versionLabel, setVersionLabel] = useState(loadedVersion);
  if (loadedVersion !== undefined && loadedVersion !== versionLabel) setVersionLabel(loadedVersion);
  const profile = useProfile(profileKey(scope, brivet.id));
  const focusAfterRender = useFocusAfterRender();

  if (editingBase) {
    return (
      <BaseInstructionsEditor
        brivet={brivet}
        canManage={canManage}
        onClose={() => {
          // Back where the editor was opened, so the next key goes on from there.
          focusAfterRender('brivet-edit-base-instructions');
          setEditingBase(false);
        }}
        onOpenWorkflow={props.onOpenWorkflow}
      />
    );
  }
  return (
    <div id="brivet-profile" className="mx-auto flex w-full max-w-4xl flex-col gap-5 px-8 py-6">
      <div>
        <Button
          size="sm"
          variant="light"
          startContent={<LuArrowLeft aria-hidden className="size-4" />}
          onPress={props.onBack}
          className="-ml-2 text-default-600"
        >
          All Brivets
        </Button>
      </div>
      <ProfileCard
        brivet={brivet}
        avatarUrl={profile.avatar}
        versionLabel={loadedVersion ?? versionLabel}
        circa={circaLabel(brivet.createdAt, activity.value?.earliestAt)}
        messageDisabled={props.messageDisabled}
        messageNote={props.messageNote}
        onMessage={props.onMessage}
        {...(canManage ? { onEditAvatar: () => setEditingAvatar(true) } : {})}
        onOpenVersions={() => {
          setVersionsOpen(true);
          history.retry();
        }}
      />
      <VersionsDialog
        isOpen={versionsOpen}
        onClose={() => {
          setVersionsOpen(false);
          focusAfterDialogs(() => document.getElementById('brivet-version-button'));
        }}
        history={history}
        canManage={canManage}
        onRollback={async (commit) => {
          await restoreBrivet(brivet.id, commit);
          await props.onRestored();
          history.retry();
        }}
      />
      {editingAvatar && canManage && (
        <AvatarEditor
          name={brivet.displayName}
          profileKey={profileKey(scope, brivet.id)}
          uiKey={uiKey}
          onClose={() => setEditingAvatar(false)}
        />
      )}
      <ActivityCard activity={activity} totalTokens={profile.totalTokens} />
      <IdentityRoleSection
        brivet={brivet}
        canManage={canManage}
        isChief={findChiefOfStaff(snapshot)?.id === brivet.id}
      />
      <SettingsCard id="brivet-soul" title="Soul & tools">
        {props.children ?? (
          <div className="rounded-xl bg-default-100 px-4 py-3">
            <p className="text-xs text-default-500">Soul</p>
            <p className="font-mono text-sm text-foreground">{brivet.soul}</p>
          </div>
        )}
        <p className="text-xs text-default-500">
          When a behavior tree exists, saving behavioral changes sends the configuration and tree to the current soul
          model to update affected rules. Unrelated branches are preserved. If that check fails, the edit stays unsaved.
        </p>
      </SettingsCard>
      <ToolsSection brivet={brivet} canManage={canManage} scope={scope} />
      <BrivetDirectoryAccessCard brivetId={brivet.id} canManage={canManage} />
      <AbilitiesCard brivet={brivet} canManage={canManage} />
      <ZeusModeCard brivet={brivet} snapshot={snapshot} canManage={canManage} />
      <SystemPromptCard
        brivet={brivet}
        canManage={canManage}
        runtimeDraftKey={`${uiKey}runtimePrompt`}
        onEditBase={() => setEditingBase(true)}
        onOpenWorkflow={props.onOpenWorkflow}
      />
      <ConversationsCards
        brivet={brivet}
        snapshot={snapshot}
        canManage={canManage}
        onOpenConversation={props.onOpenConversation}
      />
      <ReliabilitySection brivet={brivet} snapshot={snapshot} canManage={canManage} />
      <UsageLimitsCard brivet={brivet} snapshot={snapshot} />
    </div>
  );
}
