import {
  Input,
  Listbox,
  ListboxItem,
  Modal,
  ModalBody,
  ModalContent,
  ModalHeader,
  Select,
  SelectItem,
} from '@heroui/react';
import { fetchMediaModels } from '../../../areas/data/catalog';
import { useLoad } from '../../../kit/load/useLoad';
import { ALL_PROVIDERS, filteredImageModels, imageModelCount, imageModelProviders } from './avatarEditor';

const LOAD_FAILED = 'Could not load image models. Try again.';

export interface ImageModelFilters {
  search: string;
  provider: string;
}

export interface ImageModelDialogProps {
  isOpen: boolean;
  onClose: () => void;
  chosen: string;
  onChoose: (modelId: string) => void;
  filters: ImageModelFilters;
  onFiltersChange: (filters: ImageModelFilters) => void;
}

/** The list itself, loaded when the dialog first opens. */
function ImageModelList({
  chosen,
  onChoose,
  filters,
  onFiltersChange,
}: Omit<ImageModelDialogProps, 'isOpen' | 'onClose'>) {
  const models = useLoad(['image-models'], async () => {
    try {
      return (await fetchMediaModels()).images;
    } catch (error) {
      throw new Error(LOAD_FAILED, { cause: error });
    }
  });
  const all = models.value ?? [];
  const shown = filteredImageModels(all, filters.search, filters.provider);
  const providers = imageModelProviders(all);
  if (models.status === 'failed') {
    return (
      <p id="avatar-image-models-error" role="alert" className="text-sm text-danger-600 dark:text-danger-400">
        {models.error}
      </p>
    );
  }
  if (models.value === undefined) return <p className="text-sm text-default-500">Loading image models…</p>;
  if (all.length === 0) return <p className="text-sm text-default-500">No image models are available right now.</p>;
  return (
    <div className="flex flex-col gap-3">
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        <Input
          id="avatar-image-model-search"
          label="Search models"
          labelPlacement="outside"
          placeholder="Name or id"
          value={filters.search}
          onValueChange={(search) => onFiltersChange({ ...filters, search })}
        />
        <Select
          id="avatar-image-model-provider"
          label="Provider"
          labelPlacement="outside"
          selectedKeys={[filters.provider]}
          disallowEmptySelection
          onSelectionChange={(keys) => {
            const provider = [...keys][0];
            if (typeof provider === 'string') onFiltersChange({ ...filters, provider });
          }}
        >
          {[{ id: ALL_PROVIDERS, label: 'All providers' }, ...providers].map((provider) => (
            <SelectItem key={provider.id}>{provider.label}</SelectItem>
          ))}
        </Select>
      </div>
      <p id="avatar-image-model-count" className="text-xs text-default-500">
        {imageModelCount(shown.length, all.length)}
      </p>
      <Listbox
        id="avatar-image-model-list"
        aria-label="Image models"
        selectionMode="single"
        selectedKeys={chosen ? [chosen] : []}
        className="max-h-72 overflow-y-auto rounded-medium border border-divider p-1"
        emptyContent="No image models match."
        onSelectionChange={(keys) => {
          const id = [...keys][0];
          if (typeof id === 'string') onChoose(id);
        }}
      >
        {shown.map((model) => (
          <ListboxItem key={model.id} description={model.id}>
            {model.name}
          </ListboxItem>
        ))}
      </Listbox>
    </div>
  );
}

/** "Choose an image model": the hosted service's image models, searched and filtered by provider. */
export function ImageModelDialog({ isOpen, onClose, ...list }: ImageModelDialogProps) {
  return (
    <Modal id="avatar-image-model-dialog" isOpen={isOpen} onClose={onClose} size="2xl" scrollBehavior="inside">
      <ModalContent>
        <ModalHeader>Choose an image model</ModalHeader>
        <ModalBody className="pb-6">
          <ImageModelList {...list} />
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}
