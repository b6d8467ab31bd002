// The model services' other endpoints, for the hosted chat stand-in: the key
// checks, the public catalogs the page and the native side read, the
// Featherless plan and model entries, image generation, speech and the
// Hugging Face model search. A key is accepted only when it is one the test
// named; every request is recorded with its authorization, so a test can see
// which key reached the service.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { solidPng } from '../support/png';

export interface ServiceRequest {
  method: string;
  path: string;
  authorization: string | undefined;
  body: string;
}

export interface ModelServiceOptions {
  /** OpenRouter keys the key check accepts. */
  openRouterKeys: string[];
  /** Featherless keys the plan check accepts. */
  featherlessKeys: string[];
}

const TEXT = { input_modalities: ['text'], output_modalities: ['text'] };

export const OPENROUTER_CATALOG = [
  { id: 'openai/gpt-5', name: 'OpenAI: GPT-5', architecture: TEXT },
  { id: 'anthropic/claude-sonnet-5.5', name: 'Anthropic: Claude Sonnet 5.5', architecture: TEXT },
  { id: 'anthropic/claude-opus-5.5', name: 'Anthropic: Claude Opus 5.5', architecture: TEXT },
  { id: 'nousresearch/hermes-4-405b', name: 'Nous: Hermes 4 405B', architecture: TEXT },
  {
    id: 'google/gemini-3.8-flash',
    name: 'Google: Gemini 3.8 Flash',
    architecture: { input_modalities: ['text', 'image', 'audio'], output_modalities: ['text'] },
  },
];

export const SPEECH_CATALOG = [
  { id: 'google/gemini-tts', name: 'Google: Gemini TTS', supported_voices: ['Kore', 'Puck'] },
  { id: 'elevenlabs/eleven-v3', name: 'ElevenLabs v3', supported_voices: ['Rachel'] },
];

export const IMAGE_MODELS = [{ id: 'acme/painter-1', name: 'Acme Painter 1' }];

export const FEATHERLESS_CATALOG = [
  {
    id: 'meta-llama/llama-3.1-8b',
    name: 'Llama 3.1 8B',
    model_class: 'llama31-8b',
    tasks: ['text-generation'],
    status: 'active',
  },
  { id: 'acme/embedder', name: 'Embedder', model_class: 'bert-embedding', tasks: ['feature-extraction'] },
];

export const HUGGING_FACE_MODELS = [
  {
    id: 'Qwen/Qwen3-0.6B',
    author: 'Qwen',
    pipeline_tag: 'text-generation',
    library_name: 'transformers',
    gated: false,
  },
  { id: 'acme/speech-only', author: 'acme', pipeline_tag: 'text-to-speech', library_name: 'transformers' },
];

/** Raw 16-bit mono samples at 24,000 Hz, as the speech endpoint answers for "pcm": a quarter second of tone. */
export function pcmTone(seconds = 0.25): Buffer {
  const samples = Math.round(24_000 * seconds);
  const audio = Buffer.alloc(samples * 2);
  for (let index = 0; index < samples; index++) {
    audio.writeInt16LE(Math.round(8_000 * Math.sin((2 * Math.PI * 440 * index) / 24_000)), index * 2);
  }
  return audio;
}

function send(response: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
  response.writeHead(status, { 'Content-Type': 'application/json', ...headers });
  response.end(JSON.stringify(body));
}

// The page reads public lists itself from its own origin, so they are shared across origins.
const PUBLIC = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Expose-Headers': 'Link' };

function bearer(request: IncomingMessage): string | undefined {
  const header = request.headers.authorization;
  return header?.startsWith('Bearer ') ? header.slice('Bearer '.length) : undefined;
}

/**
 * Answers one request when it is for a model-service endpoint; returns false
 * for anything else, which the chat stand-in then handles.
 */
export function modelServiceRoutes(options: ModelServiceOptions, requests: ServiceRequest[]) {
  return (request: IncomingMessage, body: string, response: ServerResponse): boolean => {
    const url = new URL(request.url ?? '/', 'http://stand-in');
    const method = request.method ?? 'GET';
    const route = `${method} ${url.pathname}`;
    const key = bearer(request);
    const record = () =>
      requests.push({
        method,
        path: `${url.pathname}${url.search}`,
        authorization: request.headers.authorization,
        body,
      });

    switch (route) {
      case 'GET /api/v1/key':
        record();
        if (key && options.openRouterKeys.includes(key))
          send(response, 200, { data: { label: 'stand-in', limit: null } });
        else send(response, 401, { error: { code: 401, message: 'No auth credentials found' } });
        return true;
      case 'GET /api/v1/models':
        record();
        send(
          response,
          200,
          { data: url.searchParams.get('output_modalities') === 'speech' ? SPEECH_CATALOG : OPENROUTER_CATALOG },
          PUBLIC,
        );
        return true;
      case 'GET /api/v1/images/models':
        record();
        send(response, 200, { data: IMAGE_MODELS }, PUBLIC);
        return true;
      case 'GET /api/v1/videos/models':
        record();
        send(response, 200, { data: [] }, PUBLIC);
        return true;
      case 'POST /api/v1/images':
        record();
        if (!key || !options.openRouterKeys.includes(key)) send(response, 401, { error: { code: 401 } });
        else send(response, 200, { data: [{ b64_json: solidPng(48, 48, [0x3b, 0x82, 0xf6]).toString('base64') }] });
        return true;
      case 'POST /api/v1/audio/speech':
        record();
        if (!key || !options.openRouterKeys.includes(key)) {
          send(response, 401, { error: { code: 401 } });
        } else {
          response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
          response.end(pcmTone());
        }
        return true;
      case 'GET /v1/plan':
        record();
        if (key && options.featherlessKeys.includes(key)) send(response, 200, { id: 'plan-basic', api_access: true });
        else send(response, 401, { error: 'invalid key' });
        return true;
      case 'GET /v1/models':
        record();
        send(response, 200, { data: FEATHERLESS_CATALOG });
        return true;
      case 'GET /api/models':
        record();
        send(
          response,
          200,
          HUGGING_FACE_MODELS.filter((model) =>
            model.id.toLowerCase().includes((url.searchParams.get('search') ?? '').toLowerCase()),
          ),
          PUBLIC,
        );
        return true;
    }
    if (method === 'GET' && url.pathname.startsWith('/v1/models/')) {
      record();
      const id = url.pathname.slice('/v1/models/'.length);
      const entry = FEATHERLESS_CATALOG.find((model) => model.id === id);
      if (!key || !options.featherlessKeys.includes(key)) send(response, 401, { error: 'invalid key' });
      else if (!entry) send(response, 404, { error: 'not found' });
      else send(response, 200, entry);
      return true;
    }
    return false;
  };
}
