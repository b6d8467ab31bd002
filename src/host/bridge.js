// The page's side of the command bridge, injected into the top frame before
// any page script runs. Only pages of the application's own origin get it,
// and the native side checks the token that only this script holds.
(() => {
  if (window.top !== window || location.protocol !== 'brivet:' || location.host !== 'localhost') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivet;
  if (!handler) return;
  const token = '@BRIVET_BRIDGE_TOKEN@';
  const listeners = new Map();
  // Random ids: a message still in flight for a channel of an earlier page
  // can never reach a channel of this one.
  const channels = new Map();

  // Calls waiting for their answer, by the number each call carries. A small
  // answer the window has at once comes back as the reply to the call's
  // message. A large one, or one that comes later, arrives through deliver()
  // and the reply carries no answer: a large reply value costs WebKit far
  // more, much of it on the window's thread, than a script whose literal it
  // reads with its JSON reader, and a reply value can only be made while the
  // window handles the message. Either may come first.
  const waiting = new Map();
  let lastCallId = 0;
  // The text of a large entry, arriving in pieces over several deliveries.
  let pieces = [];
  // The items of long lists answered, by call, arriving as lists over several deliveries.
  const lists = new Map();
  const settle = (id, answer) => {
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  };

  // A large call goes in pieces ('p' and the token before each, 'P' before
  // the last, which carries the reply), so the window's thread takes it a
  // little at a time. A cut never splits a surrogate pair.
  const piece = 256 * 1024;
  const send = (text) => {
    if (text.length <= piece) return handler.postMessage(text);
    let at = 0;
    while (true) {
      let end = Math.min(at + piece, text.length);
      const unit = text.charCodeAt(end - 1);
      if (end < text.length && unit >= 0xd800 && unit <= 0xdbff) end -= 1;
      if (end === text.length) return handler.postMessage('P' + token + text.slice(at));
      handler.postMessage('p' + token + text.slice(at, end)).catch(() => {});
      at = end;
    }
  };

  const call = (message) => {
    const id = ++lastCallId;
    const text = JSON.stringify({ ...message, id });
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      send(text)
        .then((reply) => {
          if (typeof reply === 'string') settle(id, JSON.parse(reply));
        })
        .catch((error) => {
          if (waiting.delete(id)) reject(error);
        });
    });
  };

  const host = {
    invoke(cmd, args) {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return call({ token, cmd, bytes: true });
      return call({ token, cmd, args: args === undefined ? {} : args });
    },
    listen(event, handlerFn) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload) => handlerFn(payload);
      set.add(entry);
      return () => set.delete(entry);
    },
    openChannel(onMessage) {
      const id = crypto.randomUUID();
      channels.set(id, onMessage);
      return id;
    },
    closeChannel(id) {
      channels.delete(id);
    },
    // Called by the native side with a batch of [kind, target, payload]:
    // events ('e', name), channel messages ('c', channel id) and answers ('a', call id);
    // a large one of these comes as pieces of its text ('p', then 'P' for the last),
    // and a long list answered as lists of its items ('v', then 'V' for the last, with the call id;
    // an item too long for a script of its own comes as the pieces of a 'v'). An answer 'a' to a
    // call whose list is under way ends it: the list failed while it was read.
    deliver(batch) {
      for (let [kind, target, payload] of batch) {
        try {
          if (kind === 'p') {
            pieces.push(payload);
            continue;
          }
          if (kind === 'P') {
            pieces.push(payload);
            const text = pieces.join('');
            pieces = [];
            [kind, target, payload] = JSON.parse(text);
          }
          if (kind === 'v' || kind === 'V') {
            const list = lists.get(target) ?? [];
            list.push(payload);
            lists.set(target, list);
            if (kind === 'v') continue;
            lists.delete(target);
            settle(target, { ok: true, value: [].concat(...list) });
            continue;
          }
          if (kind === 'a') {
            lists.delete(target);
            settle(target, payload);
          } else if (kind === 'e') {
            for (const entry of Array.from(listeners.get(target) || [])) entry(payload);
          } else {
            const onMessage = channels.get(target);
            if (onMessage) onMessage(payload);
          }
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
    },
  };
  Object.defineProperty(window, '__brivetHost', { value: Object.freeze(host), configurable: false, writable: false });
})();
