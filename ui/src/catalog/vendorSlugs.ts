// The vendor slugs OpenRouter files models under, by provider name.

export const OPENROUTER_VENDOR_SLUGS: Readonly<Record<string, string>> = {
  OpenAI: 'openai',
  Anthropic: 'anthropic',
  Moonshot: 'moonshotai',
  Google: 'google',
  Meta: 'meta-llama',
  Alibaba: 'qwen',
  Xiaomi: 'xiaomi',
  InclusionAI: 'inclusionai',
  StepFun: 'stepfun',
  'Institute of Foundation Models': 'ifm',
  Reflection: 'reflection',
  NVIDIA: 'nvidia',
  'Thinking Machines': 'thinkingmachines',
  Cohere: 'cohere',
  IBM: 'ibm-granite',
  Mistral: 'mistralai',
  xAI: 'x-ai',
  DeepSeek: 'deepseek',
  'Z.ai': 'z-ai',
  MiniMax: 'minimax',
  'Nous Research': 'nousresearch',
};

/** The provider name of a vendor slug, else the slug itself. */
export function providerNameForSlug(slug: string): string {
  return Object.entries(OPENROUTER_VENDOR_SLUGS).find(([, known]) => known === slug)?.[0] ?? slug;
}
