// Which way is down in src/: each folder below belongs to one layer and
// imports only from its own layer and the layers below it. The folders are
// named by their path under src/, so a path tells its floor. In an ordered
// row a folder imports only the folders before it in the row; screens never
// import each other. The shell reaches the screens only through its view table.
export const LAYERS = [
  { name: 'kit', folders: ['kit'] },
  { name: 'native', folders: ['native'] },
  {
    name: 'data',
    ordered: true,
    folders: [
      'areas/data/journal',
      'areas/data/versions',
      'areas/data/workspace',
      'areas/data/tasks',
      'areas/data/conversations',
      'areas/data/usage',
      'areas/data/catalog',
      'areas/data/media',
      'areas/data/messages',
    ],
  },
  {
    name: 'behaviour',
    ordered: true,
    folders: [
      'areas/behaviour/modelSetup',
      'areas/behaviour/remote',
      'areas/behaviour/coding',
      'areas/behaviour/models',
      'areas/behaviour/projects',
      'areas/behaviour/notifications',
      'areas/behaviour/jobs',
      'areas/behaviour/chief',
      'areas/behaviour/workflow',
      'areas/behaviour/brivet',
      'areas/behaviour/cli',
      'areas/behaviour/engine',
    ],
  },
  {
    name: 'screens',
    apart: true,
    folders: [
      'screens/brivetSettings',
      'screens/conversation',
      'screens/frames',
      'screens/orgchart',
      'screens/projects',
      'screens/workflowEditor',
      'screens/chiefPanel',
    ],
  },
  { name: 'shell', folders: ['shell'] },
];

const FOLDERS = LAYERS.flatMap((layer) => layer.folders);

// The shell's view table and the views it lists are the only part of the
// shell that imports screens; the frame around them (rail, sidebar, dialogs,
// operations) reaches a screen through the table. Tests render whole windows.
export function isScreenGate(path) {
  return path.startsWith('shell/views/') || /\.test\.tsx?$/.test(path);
}

/** The folder of the table that holds `path` (relative to src/), or undefined. */
export function folderOf(path) {
  return FOLDERS.find((folder) => path === folder || path.startsWith(`${folder}/`));
}

export function layerOf(folder) {
  return LAYERS.findIndex((layer) => layer.folders.includes(folder));
}

/** Folders a file of `folder` may not import, with the sentence that says why. */
export function forbiddenFor(folder) {
  const own = layerOf(folder);
  if (own === -1) return [];
  const layer = LAYERS[own];
  const above = LAYERS.slice(own + 1).flatMap((higher) =>
    higher.folders.map((target) => ({
      folder: target,
      message: `${folder}/ is in the ${layer.name} layer and may not import ${target}/ (${higher.name}): move the shared part down.`,
    })),
  );
  const later = layer.ordered ? layer.folders.slice(layer.folders.indexOf(folder) + 1) : [];
  const along = later.map((target) => ({
    folder: target,
    message: `${folder}/ comes before ${target}/ in the ${layer.name} row and may not import it: move the shared part down, or hand it in from above.`,
  }));
  const beside = (layer.apart ? layer.folders.filter((other) => other !== folder) : []).map((target) => ({
    folder: target,
    message: `${folder}/ may not import ${target}/: ${layer.name} never import each other, so what two of them share moves down into an area or the kit.`,
  }));
  return [...along, ...beside, ...above];
}

const SCREENS = LAYERS.find((layer) => layer.name === 'screens').folders;

/** The folders `path` (relative to src/) may not import. */
export function forbiddenForFile(path) {
  const folder = folderOf(path);
  if (folder === undefined) return [];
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
