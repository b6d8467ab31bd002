// Which way is down in src/: each top-level folder belongs to one layer and
// imports only from its own layer and the layers below it. The shell reaches
// the screens only through its view table.
export const LAYERS = [
  { name: 'kit', folders: ['kit'] },
  { name: 'native', folders: ['native'] },
  {
    name: 'areas',
    folders: [
      'brivet',
      'catalog',
      'chief',
      'cli',
      'coding',
      'engine',
      'jobs',
      'journal',
      'media',
      'models',
      'notifications',
      'projects',
      'remote',
      'tasks',
      'usage',
      'versions',
      'workflow',
      'workspace',
    ],
  },
  {
    name: 'screens',
    folders: [
      'brivetSettings',
      'conversation',
      'creator',
      'frames',
      'orgchart',
      'setup',
      'workflowEditor',
      'chiefPanel',
    ],
  },
  { name: 'shell', folders: ['shell'] },
];

// The shell's view table and the views it lists are the only part of the
// shell that imports screens; the frame around them (rail, sidebar, dialogs,
// operations) reaches a screen through the table. Tests render whole windows.
export function isScreenGate(path) {
  return path.startsWith('shell/views/') || /\.test\.tsx?$/.test(path);
}

export function layerOf(folder) {
  return LAYERS.findIndex((layer) => layer.folders.includes(folder));
}

/** Folders a file of `folder` may not import, with the sentence that says why. */
export function forbiddenFor(folder) {
  const own = layerOf(folder);
  if (own === -1) return [];
  return LAYERS.slice(own + 1).flatMap((layer) =>
    layer.folders.map((target) => ({
      folder: target,
      message: `${folder}/ is in the ${LAYERS[own].name} layer and may not import ${target}/ (${layer.name}): move the shared part down.`,
    })),
  );
}

const SCREENS = LAYERS.find((layer) => layer.name === 'screens').folders;

/** The folders `path` (relative to src/) may not import. */
export function forbiddenForFile(path) {
  const folder = path.split('/')[0];
  const forbidden = forbiddenFor(folder);
  if (folder === 'shell' && !isScreenGate(path)) {
    for (const screen of SCREENS) {
      forbidden.push({
        folder: screen,
        message: `The shell reaches ${screen}/ only through its view table (shell/views/).`,
      });
    }
  }
  return forbidden;
}
