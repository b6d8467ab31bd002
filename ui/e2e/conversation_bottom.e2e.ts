// The conversation list sits at the newest message in the real window: a
// channel opens at its bottom (also one of 300 messages of uneven heights,
// and #general again after a visit to a Brivet's profile), follows new
// messages while the reader is near the bottom, and leaves a reader who has
// scrolled up where they are; rows a scroll brings near are drawn after the
// scroll event. Photographed light and dark.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photographBothModes, startApp, type App, type Home } from './harness';
import { script, storedScope, type Scope } from './support/conversationPage';

// Bodies of very different heights, so that the list's estimates are wrong for most rows.
const BODIES = [
  'Short update: all green.',
  'Checklist:\n\n- [x] copy\n- [ ] screenshots\n- [ ] release notes\n- [ ] announcement\n- [ ] follow-up',
  'Here is the snippet:\n\n```ts\nexport const ready = (n: number) => n > 3;\nexport const later = (n: number) => n < 3;\n```',
  '| Area | Owner | Due |\n|---|---|---|\n| Web | Ana | Friday |\n| Mobile | Bo | Monday |\n| Docs | Cy | Tuesday |',
  'A longer paragraph that wraps over several lines in the window. '.repeat(6),
];

async function seed(driver: App['driver'], scope: Scope, conversationId: string, count: number): Promise<void> {
  const start = Date.parse('2026-01-05T08:00:00.000Z');
  for (let index = 0; index < count; index += 1) {
    const fromBrivet = index % 2 === 1;
    const createdAt = new Date(start + index * 60_000).toISOString();
    const message = {
      id: `${conversationId}-${index}`,
      conversationId,
      senderId: fromBrivet ? 'brivet-persephone' : scope.userId,
      body: `Message ${index}\n\n${BODIES[index % BODIES.length]}`,
      createdAt,
      status: fromBrivet ? 'complete' : 'sent',
      role: fromBrivet ? 'assistant' : 'user',
    };
    const event = {
      version: 1,
      eventId: `event-${conversationId}-${index}`,
      threadId: conversationId,
      occurredAt: createdAt,
      kind: 'message.upsert',
      message,
    };
    const appended = await invokeInPage(driver, 'chat_history_append', { scope, event });
    if (!appended.ok) throw new Error(`seeding failed: ${String(appended.error)}`);
  }
}

interface Settled {
  /** Pixels between the bottom of what is shown and the end of the list. */
  fromBottom: number;
  /** The newest message is drawn inside the list's visible part. */
  newestShown: boolean;
}

/**
 * Waits until the list has held still for 20 frames in a row (rows are
 * measured and drawn again for a while after they appear) and tells where it
 * stands then, and whether the newest message (when named) is in view.
 */
function settledList(driver: App['driver'], newestId?: string): Promise<Settled> {
  return driver.executeAsyncScript<Settled>(
    `const [newestId, done] = arguments;
     let still = 0;
     let last = '';
     const started = performance.now();
     const look = () => {
       const list = document.getElementById('message-list');
       const newest = newestId ? document.getElementById('message-' + newestId) : list;
       if (list && newest) {
         const place = [list.scrollTop, list.scrollHeight, list.clientHeight].join(':');
         still = place === last ? still + 1 : 0;
         last = place;
         if (still >= 20 || performance.now() - started > 15000) {
           const shown = newest.getBoundingClientRect();
           const box = list.getBoundingClientRect();
           done({ fromBottom: Math.round(list.scrollHeight - list.scrollTop - list.clientHeight),
                  newestShown: shown.bottom > box.top && shown.top < box.bottom });
           return;
         }
       } else if (performance.now() - started > 15000) {
         done({ fromBottom: -1, newestShown: false });
         return;
       }
       requestAnimationFrame(look);
     };
     requestAnimationFrame(look);`,
    newestId,
  );
}

async function openChannel(driver: App['driver'], id: string): Promise<void> {
  await driver.wait(async () => script<boolean>(driver, `return !!document.getElementById(arguments[0])`, id), 20_000);
  await script(driver, 'document.getElementById(arguments[0]).click()', id);
}

describe('the conversation list at its newest message', () => {
  let home: Home;
  let app: App;
  let scope: Scope;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
    scope = await storedScope(app.driver);
    await seed(app.driver, scope, 'channel-product', 300);
    await seed(app.driver, scope, 'channel-general', 24);
    // The window read #general as it started; a new start reads what was seeded.
    await app.stop();
    app = await startApp(home);
  }, 180_000);

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('opens a channel of 300 messages of uneven heights at its bottom', async () => {
    const { driver } = app;
    await openChannel(driver, 'sidebar-conversation-channel-product');
    expect(await settledList(driver, 'channel-product-299')).toEqual({ fromBottom: 0, newestShown: true });
    await photographBothModes(driver, 'conversation-list-bottom');
  });

  it('opens #general at its last reply again after a visit to a profile', async () => {
    const { driver } = app;
    await openChannel(driver, 'sidebar-conversation-channel-general');
    expect(await settledList(driver, 'channel-general-23')).toEqual({ fromBottom: 0, newestShown: true });
    await script(driver, 'location.hash = arguments[0]', '#/brivets/brivet-persephone');
    await driver.wait(async () => script<boolean>(driver, 'return !document.getElementById("message-list")'), 10_000);
    await openChannel(driver, 'sidebar-conversation-channel-general');
    expect(await settledList(driver, 'channel-general-23')).toEqual({ fromBottom: 0, newestShown: true });
  });

  it('follows a new message near the bottom and leaves a reader who scrolled up where they are', async () => {
    const { driver } = app;
    await openChannel(driver, 'sidebar-conversation-channel-product');
    await settledList(driver, 'channel-product-299');
    const sent = await driver.executeAsyncScript<{ id: string }>(
      `const done = arguments[0];
       window.brivet.sendMessage('channel-product', 'A new message at the bottom').then((message) => done({ id: message.id }));`,
    );
    expect(await settledList(driver, sent.id)).toEqual({ fromBottom: 0, newestShown: true });

    // The reader scrolls 600 px up, past the 80 px within which the list follows.
    // Answered once the list has handled the scroll, as a person's scroll is before they do anything else.
    const top = await driver.executeAsyncScript<number>(
      `const done = arguments[0];
       const list = document.getElementById('message-list');
       list.addEventListener('scroll', () => done(list.scrollTop), { once: true });
       list.scrollTop = list.scrollHeight - list.clientHeight - 600;`,
    );
    const later = await driver.executeAsyncScript<{ id: string }>(
      `const done = arguments[0];
       window.brivet.sendMessage('channel-product', 'Another one, out of sight').then((message) => done({ id: message.id }));`,
    );
    await driver.wait(
      async () =>
        driver.executeAsyncScript<boolean>(
          `const [id, done] = arguments;
           window.brivet.conversation('channel-product').then((state) => done(state.messages.some((message) => message.id === id)));`,
          later.id,
        ),
      10_000,
    );
    const after = await settledList(driver);
    expect(after.fromBottom).toBeGreaterThan(80);
    expect(await script<number>(driver, 'return document.getElementById("message-list").scrollTop')).toBe(top);
  });

  // Drawn inside the scroll event, the rows made one long task with the
  // window's paint of every wheel step; the rows drawn beyond each edge of
  // the screen are there for the frame in between.
  it('draws the rows a scroll brings near after the scroll event, not inside it', async () => {
    const { driver } = app;
    await openChannel(driver, 'sidebar-conversation-channel-product');
    await settledList(driver, 'channel-product-299');
    const drawn = await driver.executeAsyncScript<{ duringScroll: boolean; later: boolean }>(
      `const done = arguments[0];
       const list = document.getElementById('message-list');
       const rows = () => [...list.querySelectorAll('[data-index]')].map((row) => row.dataset.index).join();
       const before = rows();
       list.addEventListener('scroll', () => {
         const duringScroll = rows() !== before;
         const started = performance.now();
         const look = () => {
           if (rows() !== before || performance.now() - started > 5000) done({ duringScroll, later: rows() !== before });
           else requestAnimationFrame(look);
         };
         requestAnimationFrame(look);
       }, { once: true });
       list.scrollTop -= 3000;`,
    );
    expect(drawn).toEqual({ duringScroll: false, later: true });
  });
});
