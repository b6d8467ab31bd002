// The model client as the engine and the Brivet creator load it: the route of
// a model, one streamed reply, and the fetcher that carries the client
// library's requests over the native relay.
export { resolveChatRoute } from './chatRoute';
export { nativeChatFetcher, type ChatTransport } from './nativeFetcher';
export { streamOpenRouterReply, type ReplyUsage, type StreamReplyRequest } from './streamReply';
