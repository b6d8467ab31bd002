/** A model id that no setup step can route; fatal when it is a Brivet's soul. */
export class ModelChoiceError extends Error {}
