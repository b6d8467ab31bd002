// A local image file a message names, read through the window host as an
// address the page can show. The browser preview cannot read local files.
import { NOT_DESKTOP_MESSAGE, invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';

const previews = hostBackend<(path: string) => Promise<string>>({
  desktop: (path) => invoke('local_image_preview', { path }),
  preview: () => Promise.reject(NOT_DESKTOP_MESSAGE),
});

export function localImagePreview(path: string): Promise<string> {
  return previews()(path);
}
