import { Button, Chip } from '@heroui/react';
import { useState } from 'react';
import { LuKeyRound, LuPackageMinus, LuPackagePlus, LuTrash2 } from 'react-icons/lu';
import { KeyStatusChip, useProviderKeys } from '../../areas/behaviour/modelSetup';
import { errorMessage } from '../../kit/errorMessage';
import { forgetProviderKey, installProviderFrame, providerFrameStatus } from '../../areas/data/catalog/frameSettings';
import {
  useFeatherlessInstalled,
  useOpenRouterInstalled,
  type HostedFrame,
} from '../../areas/data/catalog/frameSwitches';
import { frameSectionId } from '../../areas/data/catalog/framesStore';
import { FrameSection, Outcome, type OutcomeLine } from './FrameSection';

const PROVIDERS: Readonly<Record<HostedFrame, { name: 'OpenRouter' | 'Featherless'; about: string }>> = {
  openrouter: { name: 'OpenRouter', about: 'Connect an OpenRouter key to set hosted models as agent souls.' },
  featherless: {
    name: 'Featherless',
    about:
      'Connect a Featherless key to use its catalog of hosted open models. Choose Featherless in any soul model picker to browse, search, and switch providers.',
  },
};

/** A hosted provider's frame: its switch, its key and forgetting the key. */
export function ProviderFrameSection({ frame }: { frame: HostedFrame }) {
  const { name, about } = PROVIDERS[frame];
  const keys = useProviderKeys();
  const openRouterOn = useOpenRouterInstalled();
  const featherlessOn = useFeatherlessInstalled();
  const installed = frame === 'openrouter' ? openRouterOn : featherlessOn;
  const [outcome, setOutcome] = useState<OutcomeLine>();
  const [forgetting, setForgetting] = useState(false);

  const manageKey = async () => {
    setOutcome(undefined);
    await keys.manage(name);
  };

  const forget = async () => {
    setForgetting(true);
    try {
      setOutcome({ ok: true, text: await forgetProviderKey(frame) });
    } catch (error) {
      setOutcome({ ok: false, text: errorMessage(error) });
    } finally {
      setForgetting(false);
      keys.changed();
    }
  };

  return (
    <FrameSection
      id={frameSectionId(frame)}
      title={name}
      badge={
        <Chip size="sm" variant="flat" color={installed ? 'success' : 'default'}>
          {providerFrameStatus(installed)}
        </Chip>
      }
    >
      <p className="text-sm text-default-500">{about}</p>
      <div className="flex items-center gap-2 text-sm">
        <span className="text-default-600">Saved key</span>
        <KeyStatusChip id={`${frameSectionId(frame)}-key`} provider={name} revision={keys.revision} />
      </div>
      <div className="flex flex-wrap gap-2">
        <Button
          id={`${frameSectionId(frame)}-connect`}
          size="sm"
          variant="flat"
          color="primary"
          startContent={<LuKeyRound aria-hidden className="size-4" />}
          isDisabled={keys.checking}
          onPress={() => void manageKey()}
        >
          Connect / replace key
        </Button>
        <Button
          size="sm"
          variant="flat"
          startContent={
            installed ? (
              <LuPackageMinus aria-hidden className="size-4" />
            ) : (
              <LuPackagePlus aria-hidden className="size-4" />
            )
          }
          onPress={() => setOutcome({ ok: true, text: installProviderFrame(frame, !installed) })}
        >
          {installed ? 'Remove Frame' : 'Install locally'}
        </Button>
        <Button
          size="sm"
          variant="light"
          color="danger"
          startContent={<LuTrash2 aria-hidden className="size-4" />}
          isLoading={forgetting}
          onPress={() => void forget()}
        >
          Forget saved key
        </Button>
      </div>
      <Outcome id={`${frameSectionId(frame)}-outcome`} line={outcome} />
    </FrameSection>
  );
}
