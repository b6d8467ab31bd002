// Brivets answering in the conversation view of the running window, against
// the loopback stand-in of the hosted chat services: the working reply and
// its answer (also after a restart), a reply stopped while it works, the
// trace of a real reply, a thread of a group conversation, and the channel's
// members and invitations.
import { until, type WebDriver } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, photographBothModes, seedModelRoutes, startApp, type App, type Home } from './harness';
import { stall, startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import {
  chooseMenuItem,
  clickFresh,
  messageArticle,
  openGeneral,
  send,
  storedScope,
  type,
  untilFresh,
  untilSettled,
} from './support/conversationPage';
import { untilSteady } from './support/steady';

const ROUTE = 'openai/gpt-5';

/** The id of the reply to the message that reads `text`, once the reply is drawn. */
async function replyTo(driver: WebDriver, text: string): Promise<string> {
  const sent = await messageArticle(driver, text);
  const sentId = (await untilFresh(() => sent.getAttribute('id'))).replace(/^message-/, '');
  let replyId = '';
  await driver.wait(async () => {
    replyId =
      (await driver.executeAsyncScript<string | null>(
        `const [sentId, done] = arguments;
         window.brivet.conversation('channel-general').then(
           (state) => done(state.messages.find((message) => message.replyToMessageId === sentId)?.id ?? null),
           () => done(null));`,
        sentId,
      )) ?? '';
    return replyId !== '' && (await driver.findElements({ css: `#message-${replyId}` })).length > 0;
  }, 20_000);
  return replyId;
}

/** The drawn message's status and text, read afresh each time: the list may draw it anew. */
const shown = (driver: WebDriver, id: string) =>
  driver.executeScript<{ status: string; text: string } | null>(
    `const article = document.getElementById('message-' + arguments[0]);
     return article && { status: article.dataset.status, text: article.innerText };`,
    id,
  );

describe('Brivets replying in the conversation view', () => {
  let chat: HostedChat;
  let home: Home;
  let app: App;

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    // The route a person would have set up with the model picker.
    seedModelRoutes(home, { openrouter: { 'gpt-5': { provider: 'OpenAI', openrouterId: ROUTE } } });
    app = await startApp(home);
    await storedScope(app.driver);
    await openGeneral(app.driver);
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  const restart = async () => {
    await app.stop();
    app = await startApp(home);
    await openGeneral(app.driver);
  };

  it('shows the working reply, then the answer, and both after a restart', async () => {
    const { driver } = app;
    chat.answer(ROUTE, streamedReply('Two items are left: the copy and the screenshots.', { pieces: 6, pauseMs: 400 }));
    await send(driver, '@persephone what is left for the launch?');
    const reply = await replyTo(driver, 'what is left for the launch?');
    await driver.wait(async () => (await shown(driver, reply))?.text.includes('Thinking…'), 10_000);
    expect((await shown(driver, reply))?.status).toBe('working');
    await driver.wait(async () => (await shown(driver, reply))?.status === 'complete', 20_000);
    const answered = (await shown(driver, reply))!.text;
    expect(answered).toContain('Two items are left: the copy and the screenshots.');
    expect(answered).not.toContain('Thinking…');

    await restart();
    await messageArticle(app.driver, '@persephone what is left for the launch?');
    await messageArticle(app.driver, 'Two items are left: the copy and the screenshots.');
  });

  it('opens the request trace of that reply', async () => {
    const { driver } = app;
    await untilSettled(driver);
    await untilFresh(async () => chooseMenuItem(driver, await messageArticle(driver, 'Two items are left'), 'Trace'));
    const dialogText = async () =>
      untilFresh(async () => {
        const found = await driver.findElements({ css: 'section[role="dialog"]' });
        return found.length > 0 ? found[0]!.getText() : '';
      });
    await driver.wait(async () => /Request 1 · OpenRouter · gpt-5/.test(await dialogText()), 10_000);
    expect(await dialogText()).not.toContain('No saved request trace');
    // The address the relay sent the request to: the configured origin, here the stand-in's.
    expect(await dialogText()).toContain(`${chat.origin}/api/v1/chat/completions`);
    expect(await dialogText()).not.toContain('openrouter.ai');
    await photographBothModes(driver, 'message-trace');
    await clickFresh(driver, () =>
      driver.findElement({ xpath: '//section[@role="dialog"]//button[normalize-space(.)="Close"]' }),
    );
    await driver.wait(async () => (await driver.findElements({ css: 'section[role="dialog"]' })).length === 0, 5_000);
  });

  it('ends a reply stopped while it works as interrupted, with its reason', async () => {
    const { driver } = app;
    const before = chat.requests.length;
    chat.answer(ROUTE, stall('The first half of'));
    await send(driver, '@persephone write the long report');
    const stalled = await chat.waitForRequest(
      (request) => chat.requests.indexOf(request) >= before && request.model === ROUTE,
    );
    const reply = await replyTo(driver, 'write the long report');
    // The list follows the new reply as it is drawn; a click aimed at the button while it still
    // moves lands beside it and stops nothing.
    const stopButton = `//article[@id="message-${reply}"]//button[normalize-space(.)="Stop reply"]`;
    await untilFresh(async () => untilSteady(driver, await driver.findElement({ xpath: stopButton })));
    await clickFresh(driver, () => driver.findElement({ xpath: stopButton }));
    await driver.wait(
      async () => (await shown(driver, reply))?.status === 'interrupted',
      10_000,
      'the stopped reply shown as interrupted',
    );
    const { text } = (await shown(driver, reply))!;
    expect(text).toContain('Reply stopped before a final response was returned.');
    expect(text).not.toContain('Thinking…');
    expect(text).not.toContain('Stop reply');
    // Stopped, not failed for want of setup: retried as it is, its soul not chosen again.
    expect(text).toContain('Retry reply');
    expect(text).not.toContain('Choose soul');
    await photographBothModes(driver, 'reply-stopped');
    // The relay let go of the provider.
    await driver.wait(async () => stalled.closedEarly, 10_000, 'the relay closing the provider request');
  });

  it('pulses once for a pending reply, and not at all while the window is hidden', async () => {
    const { driver } = app;
    const before = chat.requests.length;
    chat.answer(ROUTE, stall());
    await send(driver, '@persephone take your time');
    await chat.waitForRequest((request) => chat.requests.indexOf(request) >= before && request.model === ROUTE);
    const reply = await replyTo(driver, 'take your time');
    await driver.wait(async () => (await shown(driver, reply))?.text.includes('Thinking…'), 10_000);
    // Every endless animation the page runs, by whether it draws.
    const endless = () =>
      driver.executeScript<{ running: number; paused: number }>(
        `const endless = document.getAnimations().filter((animation) => animation.effect?.getTiming().iterations === Infinity);
         return { running: endless.filter((animation) => animation.playState === 'running').length,
                  paused: endless.filter((animation) => animation.playState === 'paused').length };`,
      );
    // The header names who is thinking; the reply's working row alone pulses.
    await driver.wait(async () => (await driver.getPageSource()).includes('is thinking…'), 10_000);
    expect(await endless()).toEqual({ running: 1, paused: 0 });
    await photographBothModes(driver, 'reply-pending');
    const setHidden = (hidden: boolean) =>
      driver.executeScript(
        `Object.defineProperty(document, 'hidden', { configurable: true, get: () => arguments[0] });
         document.dispatchEvent(new Event('visibilitychange'));`,
        hidden,
      );
    await setHidden(true);
    await driver.wait(async () => (await endless()).running === 0, 5_000, 'the pulse paused while hidden');
    await setHidden(false);
    await driver.wait(async () => (await endless()).running === 1, 5_000, 'the pulse again once shown');
    const stopButton = `//article[@id="message-${reply}"]//button[normalize-space(.)="Stop reply"]`;
    await untilFresh(async () => untilSteady(driver, await driver.findElement({ xpath: stopButton })));
    await clickFresh(driver, () => driver.findElement({ xpath: stopButton }));
    await driver.wait(async () => (await shown(driver, reply))?.status === 'interrupted', 10_000);
    expect((await endless()).running).toBe(0);
  });

  it('opens a new thread of a group conversation', async () => {
    const { driver } = app;
    await (await driver.findElement({ css: '#sidebar-conversation-gdm-launch' })).click();
    const bar = await driver.wait(until.elementLocated({ css: 'nav[aria-label="Direct-message threads"]' }), 10_000);
    expect(await bar.findElements({ xpath: './/button[normalize-space(.)="Rename"]' })).toHaveLength(0);
    await clickFresh(driver, () =>
      driver.findElement({
        xpath: '//nav[@aria-label="Direct-message threads"]//button[normalize-space(.)="New thread"]',
      }),
    );
    // A selected thread can be renamed; the main conversation cannot.
    await driver.wait(
      until.elementLocated({
        xpath: '//nav[@aria-label="Direct-message threads"]//button[normalize-space(.)="Rename"]',
      }),
      10_000,
    );
    await driver.wait(until.elementLocated({ css: '#composer-input' }), 10_000);
    expect(await driver.findElements({ css: '#message-list article' })).toHaveLength(0);
  });

  it('lists the channel’s members and adds and removes one through the header', async () => {
    const { driver } = app;
    await openGeneral(driver);
    await (await driver.findElement({ css: 'button[aria-label="View 2 members"]' })).click();
    const dialogText = async () =>
      untilFresh(async () => {
        const found = await driver.findElements({ css: 'section[role="dialog"]' });
        return found.length > 0 ? found[0]!.getText() : '';
      });
    await driver.wait(async () => (await dialogText()).includes('Members of # general'), 5_000, 'the members dialog');
    await clickFresh(driver, () =>
      driver.findElement({ xpath: '//section[@role="dialog"]//button[normalize-space(.)="Add Member"]' }),
    );
    const search = await driver.wait(
      until.elementLocated({ css: 'input[aria-label="Search people and Brivets to add"]' }),
      5_000,
      'the search for members to add',
    );
    await search.sendKeys('herm');
    await clickFresh(driver, () =>
      driver.findElement({ xpath: '//ul[@aria-label="People and Brivets to add"]//button[contains(., "@hermes")]' }),
    );
    await driver.wait(until.elementLocated({ css: 'button[aria-label="Remove Hermes from channel"]' }), 10_000);
    expect(await driver.findElements({ css: 'button[aria-label="View 3 members"]' })).toHaveLength(1);
    await clickFresh(driver, () => driver.findElement({ css: 'button[aria-label="Remove Hermes from channel"]' }));
    await driver.wait(
      async () => (await driver.findElements({ css: 'button[aria-label="Remove Hermes from channel"]' })).length === 0,
      10_000,
    );
    await clickFresh(driver, () => driver.findElement({ css: 'section[role="dialog"] button[aria-label="Close"]' }));
    await driver.wait(async () => (await driver.findElements({ css: 'section[role="dialog"]' })).length === 0, 5_000);
    expect(await driver.findElements({ css: 'button[aria-label="View 2 members"]' })).toHaveLength(1);
  });

  it('tells who a mention does not reach, and invites them from the draft', async () => {
    const { driver } = app;
    await type(driver, 'Could @hermes look at this?');
    const notice = await driver.wait(
      until.elementLocated({ xpath: '//li[@role="note"][contains(., "Hermes is not a member here.")]' }),
      5_000,
    );
    expect(await notice.getText()).toContain('They won’t receive this message or channel context.');
    await clickFresh(driver, () => notice.findElement({ xpath: './/button[normalize-space(.)="Invite to channel"]' }));
    await driver.wait(
      async () =>
        (await driver.findElements({ xpath: '//li[@role="note"][contains(., "Hermes is not a member here.")]' }))
          .length === 0,
      5_000,
    );
    expect(await driver.findElements({ css: 'button[aria-label="View 3 members"]' })).toHaveLength(1);
  });
});
