import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger } from '@heroui/react';
import { LuChevronDown } from 'react-icons/lu';

export interface ModelDropdownOption {
  id: string;
  label: string;
}

export interface ModelDropdownProps {
  id: string;
  label: string;
  value: string;
  options: readonly ModelDropdownOption[];
  disabled?: boolean;
  onSelect: (id: string) => void;
  ariaLabel?: string;
  displayValue?: string;
}

// The menu cannot key an item by the empty string; the empty option travels
// under this placeholder and is reported as "".
const EMPTY_KEY = '__empty__';

const toKey = (id: string) => (id === '' ? EMPTY_KEY : id);
const fromKey = (key: string) => (key === EMPTY_KEY ? '' : key);

/** A labelled button that opens a single-choice menu of models. */
export function ModelDropdown({
  id,
  label,
  value,
  options,
  disabled = false,
  onSelect,
  ariaLabel,
  displayValue,
}: ModelDropdownProps) {
  const shown = displayValue || options.find((option) => option.id === value)?.label || 'Choose a model';
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      <span id={`${id}-label`} className="text-sm font-medium text-foreground">
        {label}
      </span>
      <Dropdown isDisabled={disabled} placement="bottom-start" classNames={{ content: 'p-0' }}>
        <DropdownTrigger>
          <Button
            id={id}
            variant="bordered"
            aria-label={ariaLabel ?? `${label}: ${shown}`}
            className="w-full max-w-md justify-between"
            endContent={<LuChevronDown aria-hidden className="size-4 shrink-0 text-default-400" />}
          >
            <span className="truncate">{shown}</span>
          </Button>
        </DropdownTrigger>
        <DropdownMenu
          aria-labelledby={`${id}-label`}
          selectionMode="single"
          selectedKeys={[toKey(value)]}
          disallowEmptySelection={false}
          onAction={(key) => onSelect(fromKey(String(key)))}
          classNames={{ list: 'max-h-80 overflow-y-auto' }}
          items={options.map((option) => ({ key: toKey(option.id), label: option.label }))}
        >
          {(item) => (
            <DropdownItem key={item.key} textValue={item.label} data-option={item.key}>
              {item.label}
            </DropdownItem>
          )}
        </DropdownMenu>
      </Dropdown>
    </div>
  );
}
