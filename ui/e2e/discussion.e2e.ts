// A discussion in the running window: the owner starts one on their message
// in #product, Persephone and Hermes answer in turn (scripted by the hosted
// chat stand-in), the header says who is discussing, the owner replies inside
// the discussion from a message's "Reply in discussion", and "End Discussion"
// closes it. Photographed light and dark.
import { until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  GPT_5_ROUTE,
  consoleCall,
  makeHome,
  photographBothModes,
  saveScreenshot,
  seedModelRoutes,
  startApp,
  type App,
  type Home,
} from './harness';
import { stall, startHostedChat, streamedReply, type Behaviour, type HostedChat } from './standIns/hostedChat';
import { chooseMenuItem, clickFresh, messageArticle, send } from './support/conversationPage';

interface Message {
  id: string;
  senderId: string;
  body: string;
  status: string;
  turnId?: string;
  replyToMessageId?: string;
}

interface SessionState {
  messages: Message[];
  busy: boolean;
  discussion?: { id: string; rootId: string; messageIds: string[] };
}

const PERSEPHONE_ROUTE = 'openai/gpt-5';
const HERMES_ROUTE = 'nousresearch/hermes-4-405b';
const SILENT = streamedReply('<brivet-silent>');
const ROOT = '@persephone @hermes should we ship the beta on Friday?';
const FIRST = '@hermes Friday is too tight: the migration note is not reviewed yet.';
const SECOND = '@persephone The note can be reviewed on Thursday, so Friday still holds.';
const OWNER_REPLY = 'Review it Thursday morning, then decide.';

const isDiscussionDelivery = (body: Record<string, unknown>) =>
  JSON.stringify(body.messages ?? '').includes('You received a channel.discuss event');

describe('a discussion in the window', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;

  const driver = (): WebDriver => app.driver;
  const product = () => consoleCall<SessionState>(driver(), 'conversation', 'channel-product');

  /** Answers a route's discussion deliveries in order with `turns`, and every later one with `rest`. */
  function scriptDiscussion(route: string, turns: Behaviour[], rest: Behaviour): void {
    let delivered = 0;
    chat.answerWhen(route, isDiscussionDelivery, rest);
    turns.forEach((behaviour, index) =>
      chat.answerWhen(route, (body) => isDiscussionDelivery(body) && delivered === index + 1, behaviour),
    );
    // Checked first: counts the delivery and leaves the answer to the entries above.
    chat.answerWhen(
      route,
      (body) => {
        if (isDiscussionDelivery(body)) delivered += 1;
        return false;
      },
      rest,
    );
  }

  const headerLine = (text: string) => ({ xpath: `//*[@role="status"][contains(normalize-space(.), "${text}")]` });

  const replyTargetLine = () =>
    driver().executeScript<string | null>(
      'return document.querySelector("#composer-reply-target [role=status]")?.textContent ?? null',
    );

  async function replyInDiscussion(text: string): Promise<void> {
    const article = async (): Promise<WebElement> => messageArticle(driver(), text);
    await clickFresh(driver(), async () => {
      const button = await (
        await article()
      ).findElement({
        xpath: './/button[normalize-space(.)="Reply in discussion"]',
      });
      await driver().executeScript('arguments[0].scrollIntoView({ block: "center" })', button);
      return button;
    });
    await driver().wait(
      async () => (await replyTargetLine()) === 'Replying in discussion',
      10_000,
      'no reply target line',
    );
  }

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    seedModelRoutes(home, {
      openrouter: {
        ...GPT_5_ROUTE,
        'hermes-4': { provider: 'Nous Research', openrouterId: HERMES_ROUTE },
      },
    });
    // Outside the discussion both stay silent. Inside it Persephone answers the message, Hermes
    // answers her, and then both keep working until the discussion ends.
    chat.answer(PERSEPHONE_ROUTE, SILENT);
    chat.answer(HERMES_ROUTE, SILENT);
    scriptDiscussion(PERSEPHONE_ROUTE, [streamedReply(FIRST, { pieces: 4, pauseMs: 200 })], stall());
    scriptDiscussion(HERMES_ROUTE, [SILENT, streamedReply(SECOND, { pieces: 4, pauseMs: 200 })], stall());
    app = await startApp(home);
    const card = await driver().wait(until.elementLocated({ css: '#sidebar-conversation-channel-product' }), 20_000);
    await card.click();
    await driver().wait(until.elementLocated({ css: '#composer-input' }), 10_000);
  }, 120_000);

  // A failed step leaves a picture of the window behind.
  afterEach(async (context) => {
    if (context.task.result?.state === 'fail') await saveScreenshot(driver(), 'discussion-failure.png');
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it('runs a discussion of the owner’s message, the owner replying inside it, until it is ended', async () => {
    await send(driver(), ROOT);
    await messageArticle(driver(), 'should we ship the beta on Friday?');
    await driver().wait(async () => !(await product()).busy, 30_000);
    await chooseMenuItem(
      driver(),
      await messageArticle(driver(), 'should we ship the beta on Friday?'),
      'Start discussion',
    );

    // Persephone answers the message, then Hermes answers her, each in the discussion's chain.
    await messageArticle(driver(), 'Friday still holds.');
    await driver().wait(until.elementLocated(headerLine('Persephone is discussing…')), 30_000);
    const state = await product();
    const discussion = state.discussion!;
    const byBody = (fragment: string) => state.messages.find((message) => message.body.includes(fragment))!;
    const root = byBody('should we ship the beta');
    const first = byBody('migration note is not reviewed');
    const second = byBody('Friday still holds');
    expect(discussion.rootId).toBe(root.id);
    expect(first).toMatchObject({ turnId: `discussion:${discussion.id}`, replyToMessageId: root.id });
    expect(second).toMatchObject({ turnId: `discussion:${discussion.id}`, replyToMessageId: first.id });
    expect(await driver().findElements({ xpath: '//button[normalize-space(.)="End Discussion"]' })).toHaveLength(1);
    expect(await driver().findElements({ xpath: '//button[normalize-space(.)="Stop Discussing"]' })).not.toHaveLength(
      0,
    );

    // Each reply links back to the message it answers.
    const links = await driver().findElements({
      xpath: '//button[normalize-space(.)="Discussion reply to Persephone"]',
    });
    expect(links).toHaveLength(1);
    await clickFresh(driver(), () =>
      driver().findElement({ xpath: '//button[normalize-space(.)="Discussion reply to Persephone"]' }),
    );

    await replyInDiscussion('Friday still holds.');
    await photographBothModes(driver(), 'discussion');

    // The owner's reply joins the discussion, and the reply target is spent.
    await send(driver(), OWNER_REPLY);
    await driver().wait(async () => (await replyTargetLine()) === null, 15_000);
    const owner = (await product()).messages.find((message) => message.body === OWNER_REPLY)!;
    expect(owner).toMatchObject({ turnId: `discussion:${discussion.id}`, replyToMessageId: second.id });

    // Aiming at the discussion once more, then ending it: the target reads as ended and can be cleared.
    await replyInDiscussion('Friday still holds.');
    await clickFresh(driver(), () => driver().findElement({ xpath: '//button[normalize-space(.)="End Discussion"]' }));
    await driver().wait(async () => (await product()).discussion === undefined, 15_000);
    await driver().wait(async () => (await replyTargetLine()) === 'Discussion ended', 10_000);
    expect(await driver().findElements(headerLine('discussing…'))).toEqual([]);
    expect(await driver().findElements({ xpath: '//button[normalize-space(.)="Reply in discussion"]' })).toEqual([]);
    await (await driver().findElement({ css: 'button[aria-label="Clear reply target"]' })).click();
    await driver().wait(async () => (await replyTargetLine()) === null, 10_000);
    await driver().wait(
      async () => !(await product()).messages.some((message) => message.status === 'working'),
      15_000,
    );
  }, 180_000);
});
