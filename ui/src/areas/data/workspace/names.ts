// prettier-ignore
const DEITIES = [
  'Athena', 'Apollo', 'Artemis', 'Hermes', 'Hestia', 'Demeter', 'Persephone', 'Hephaestus', 'Hera', 'Poseidon',
  'Aphrodite', 'Dionysus', 'Zeus', 'Hades', 'Ares', 'Hecate', 'Iris', 'Nike', 'Selene', 'Helios', 'Eos', 'Asclepius',
  'Tyche', 'Nemesis', 'Eros', 'Hebe', 'Hypnos', 'Morpheus', 'Pan', 'Rhea', 'Cronus', 'Gaia', 'Uranus', 'Atlas',
  'Prometheus', 'Themis', 'Mnemosyne', 'Perseus', 'Orpheus', 'Circe', 'Echo', 'Triton', 'Doris', 'Jupiter', 'Juno',
  'Minerva', 'Mars', 'Venus', 'Neptune', 'Pluto', 'Vulcan', 'Mercury', 'Diana', 'Ceres', 'Vesta', 'Bacchus', 'Janus',
  'Saturn', 'Aurora', 'Flora', 'Fortuna', 'Cupid', 'Bellona', 'Proserpina', 'Quirinus', 'Sol', 'Luna', 'Quetzalcoatl',
  'Tezcatlipoca', 'Huitzilopochtli', 'Tlaloc', 'Chalchiuhtlicue', 'Xipe', 'Xipe Totec', 'Coatlicue', 'Tonatiuh',
  'Mictlantecuhtli', 'Mictecacihuatl', 'Xochiquetzal', 'Xochipilli', 'Centeotl', 'Chicomecoatl', 'Ehecatl', 'Mayahuel',
  'Ometecuhtli', 'Omecihuatl', 'Tlahuizcalpantecuhtli', 'Nuwa', 'Fuxi', 'Pangu', 'Guanyin', 'Chang’e', 'Hou Yi',
  'Sun Wukong', 'Nezha', 'Mazu', 'Jade Emperor', 'Xiwangmu', 'Guan Yu', 'Zhu Rong', 'Gong Gong', 'Yanluo', 'Shennong',
  'Lei Gong', 'Feng Po', 'Long Wang', 'Zhenwu', 'Odin', 'Thor', 'Loki', 'Freya', 'Freyja', 'Freyr', 'Frigg', 'Tyr',
  'Balder', 'Heimdall', 'Bragi', 'Idun', 'Sif', 'Skadi', 'Njord', 'Hel', 'Fenrir', 'Jormungandr', 'Valkyrie', 'Eir',
  'Ran', 'Aegir', 'Forseti', 'Vidar', 'Ullr', 'Ymir', 'Saga',
];

// prettier-ignore
const SINGERS = [
  'Adele', 'Beyoncé', 'Rihanna', 'Madonna', 'Shakira', 'Elvis', 'Aretha', 'Whitney', 'Mariah', 'Celine', 'Dolly',
  'Cher', 'Björk', 'Sade', 'Enya', 'Lorde', 'Sia', 'Bono', 'Sting', 'Freddie', 'Elton', 'Ozzy', 'Billie', 'Ella',
  'Nina', 'Etta', 'Tina', 'Janis', 'Stevie', 'Frank', 'Dean', 'Bing', 'Otis', 'Marvin', 'Smokey', 'Selena', 'Taylor',
  'Ariana', 'Dua', 'Miley', 'Katy', 'Shania', 'Alanis', 'Norah', 'Amy', 'Kylie', 'Gwen', 'Bruno', 'Justin', 'Harry',
  'Lizzo', 'Prince',
];

// prettier-ignore
const FILM_CHARACTERS = [
  'Luke', 'Leia', 'Han', 'Chewbacca', 'Yoda', 'Obi-Wan', 'Anakin', 'Padmé', 'Vader', 'Palpatine', 'Rey', 'Finn', 'Poe',
  'Kylo', 'Ahsoka', 'Grogu', 'Lando', 'Boba', 'Maul', 'Dooku', 'Grievous', 'Thrawn', 'Jyn', 'Cassian', 'R2-D2', 'C-3PO',
  'BB-8', 'K-2SO', 'IG-11', 'Chopper', 'Batman', 'Superman', 'Aquaman', 'Flash', 'Cyborg', 'Storm', 'Rogue',
  'Wolverine', 'Cyclops', 'Magneto', 'Mystique', 'Gambit', 'Deadpool', 'Hulk', 'Vision', 'Wanda', 'Natasha', 'Groot',
  'Rocket', 'Gamora', 'Drax', 'Nebula', 'Mantis', 'Thanos', 'Ultron', 'Shuri', 'Okoye', 'Killmonger', 'Joker',
  'Harley', 'Bane', 'Catwoman', 'Robin', 'Batgirl', 'Zod', 'Darkseid', 'Strange', 'Hawkeye', 'Falcon', 'Wasp',
  'Ant-Man', 'Black Panther', 'Iron Man', 'Captain Marvel', 'Scarlet Witch', 'Venom', 'Carnage', 'Galactus',
];

/** The pool of proposed Brivet names, without duplicates, in this order. */
export const DEFAULT_BRIVET_NAMES: readonly string[] = [...new Set([...DEITIES, ...SINGERS, ...FILM_CHARACTERS])];

/**
 * A random unused name other than the previous proposal. When every name is
 * used, the caller's list is emptied and the pool starts over.
 */
export function pickDefaultName(used: string[], previous?: string): string {
  let candidates = DEFAULT_BRIVET_NAMES.filter((name) => !used.includes(name) && name !== previous);
  if (candidates.length === 0) {
    used.length = 0;
    candidates = DEFAULT_BRIVET_NAMES.filter((name) => name !== previous);
  }
  return candidates[Math.floor(Math.random() * candidates.length)] as string;
}
