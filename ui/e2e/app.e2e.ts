import { existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, runBinary, saveScreenshot, startApp, type App, type Home } from './harness';
import { childNamed, webProcessOf } from './processes';

describe('the running application', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome({ BRIVET_API_URL: 'https://api.example.test' });
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('loads its page from the app scheme and saves a screenshot', async () => {
    const { driver } = app;
    expect(await driver.getCurrentUrl()).toBe('brivet://localhost/index.html');
    expect(await driver.getTitle()).toBe('Brivet');
    expect(await driver.executeScript('return document.getElementById("root") !== null')).toBe(true);
    await driver.wait(async () => driver.executeScript('return !!document.querySelector("nav img")?.complete'), 10_000);
    // Let the page paint before the window is photographed.
    await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
    await saveScreenshot(driver, 'main-window.png');
  });

  it('serves the page for client routes with the two headers, and shared bodies alike', async () => {
    const result = await app.driver.executeAsyncScript<
      { status: number; type: string; cache: string; body: string }[]
    >(`
      const done = arguments[0];
      const read = async (path) => {
        const response = await fetch(path);
        return { status: response.status, type: response.headers.get('content-type'),
                 cache: response.headers.get('cache-control'), body: await response.text() };
      };
      Promise.all([read('/'), read('/index.html'), read('/some/client/route'), read('/favicon.svg'),
                   read(document.querySelector('nav img').getAttribute('src'))]).then(done);
    `);
    const [root, index, route, favicon, logo] = result;
    expect(root).toMatchObject({ status: 200, type: 'text/html', cache: 'no-store' });
    expect(route?.body).toBe(index?.body);
    expect(root?.body).toBe(index?.body);
    expect(favicon).toMatchObject({ status: 200, type: 'image/svg+xml' });
    expect(logo?.body).toBe(favicon?.body);
  });

  it('answers app_info from the page', async () => {
    expect(await invokeInPage(app.driver, 'app_info')).toEqual({
      ok: true,
      value: { name: 'Brivet', version: '0.1.76', api_url: 'https://api.example.test' },
    });
  });

  it('answers unknown commands and argument faults with the exact texts', async () => {
    const { driver } = app;
    expect(await invokeInPage(driver, 'App_info')).toEqual({ ok: false, error: 'Command App_info not found' });
    expect(await invokeInPage(driver, 'test_channel_burst', { count: 1 })).toEqual({
      ok: false,
      error:
        'invalid args `onMessage` for command `test_channel_burst`: command test_channel_burst missing required key onMessage',
    });
    expect(await invokeInPage(driver, 'test_sleep', { ms: 'soon' })).toEqual({
      ok: false,
      error: 'invalid args `ms` for command `test_sleep`: invalid type: string "soon", expected u64',
    });
    expect(await invokeInPage(driver, 'test_throw')).toEqual({
      ok: false,
      error: 'Brivet could not finish this request because of an internal error.',
    });
  });

  it('answers large values whole, from synchronous and asynchronous commands', async () => {
    // Several megabytes: the call reaches the window, and the answer the page,
    // in pieces; text of surrogate pairs only is cut somewhere, never inside one.
    const result = await app.driver.executeAsyncScript<Record<string, unknown>>(`
      const done = arguments[0];
      const host = window.__brivetHost;
      const value = {
        text: 'é😀 "quoted" back\\\\slash\\n\\u2028 <\\/script> '.repeat(150000),
        list: Array.from({ length: 3000 }, (_, i) => ({ i, negative: -i, half: i / 2, flag: i % 2 === 0, none: null })),
        pairs: '😀'.repeat(300000),
      };
      // A member named __proto__ must come back as a member, as JSON.parse reads it.
      const withProto = JSON.parse('{"__proto__":{"polluted":true},"pad":"' + 'x'.repeat(100000) + '"}');
      const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
      Promise.all([
        host.invoke('test_echo', { value }),
        host.invoke('test_echo_async', { value }),
        host.invoke('test_echo', { value: withProto }),
      ]).then(([sync, async, proto]) =>
        done({
          bytes: JSON.stringify(value).length,
          sync: same(sync, value),
          async: same(async, value),
          protoMember: Object.keys(proto).includes('__proto__') && proto.polluted === undefined,
        }),
        (error) => done({ error: String(error) }));
    `);
    expect(result.bytes).toBeGreaterThan(5_000_000);
    expect(result).toMatchObject({ sync: true, async: true, protoMember: true });
  });

  it('answers long lists whole, several at once, also with an item longer than a piece', async () => {
    // Lists of megabytes reach the page in several deliveries each; two
    // answered at the same time must not mix their items.
    const result = await app.driver.executeAsyncScript<Record<string, unknown>>(`
      const done = arguments[0];
      const host = window.__brivetHost;
      const list = (tag, length) =>
        Array.from({ length }, (_, i) => ({ tag, i, body: 'é😀 "quoted" \\\\ \\n'.repeat(i % 40), nested: [i, [tag]] }));
      const first = list('first', 30000);
      const second = list('second', 20000);
      const withLongItem = [...list('long', 5000), 'x'.repeat(1_500_000), ...list('after', 5000)];
      const withProto = list('proto', 20000).map((item, i) => (i === 19999 ? JSON.parse('{"__proto__":{"polluted":true}}') : item));
      const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
      Promise.all([
        host.invoke('test_echo_async', { value: first }),
        host.invoke('test_echo_async', { value: second }),
        host.invoke('test_echo', { value: withLongItem }),
        host.invoke('test_echo', { value: withProto }),
      ]).then(([a, b, long, proto]) =>
        done({
          bytes: JSON.stringify(first).length,
          first: same(a, first),
          second: same(b, second),
          long: same(long, withLongItem),
          proto: same(proto, withProto) && Object.keys(proto.at(-1)).includes('__proto__') && proto.at(-1).polluted === undefined,
        }),
        (error) => done({ error: String(error) }));
    `);
    expect(result.bytes).toBeGreaterThan(3_000_000);
    expect(result).toEqual({ bytes: result.bytes, first: true, second: true, long: true, proto: true });
  });

  it('answers a list written item by item in pieces as it is written, or with the failure that ends it', async () => {
    const result = await app.driver.executeAsyncScript<Record<string, unknown>>(`
      const done = arguments[0];
      const host = window.__brivetHost;
      const list = (tag, length) =>
        Array.from({ length }, (_, i) => ({ tag, i, body: 'é😀 "quoted" \\\\ \\n'.repeat(i % 40) }));
      const first = list('first', 30000);
      const withLongItem = [...list('long', 5000), 'x'.repeat(1_500_000), ...list('after', 5000)];
      const withProto = list('proto', 20000).map((item, i) => (i === 9999 ? JSON.parse('{"__proto__":{"polluted":true}}') : item));
      const short = list('short', 3);
      const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
      Promise.all([
        host.invoke('test_echo_stream', { value: first }),
        host.invoke('test_echo_stream', { value: withLongItem }),
        host.invoke('test_echo_stream', { value: withProto }),
        host.invoke('test_echo_stream', { value: short }),
        host.invoke('test_echo_stream', { value: first, error: 'The list broke.' }).then(() => 'answered', (error) => error),
      ]).then(async ([a, long, proto, shortAnswer, failed]) =>
        done({
          first: same(a, first),
          long: same(long, withLongItem),
          proto: same(proto, withProto) && Object.keys(proto[9999]).includes('__proto__') && proto[9999].polluted === undefined,
          short: same(shortAnswer, short),
          failed,
          after: same(await host.invoke('test_echo_stream', { value: first }), first),
        }),
        (error) => done({ error: String(error) }));
    `);
    expect(result).toEqual({
      first: true,
      long: true,
      proto: true,
      short: true,
      failed: 'The list broke.',
      after: true,
    });
  });

  it('lets a later asynchronous call finish first', async () => {
    const order = await app.driver.executeAsyncScript<string[]>(`
      const done = arguments[0];
      const order = [];
      const slow = window.__brivetHost.invoke('test_sleep', { ms: 400 }).then(() => order.push('slow'));
      const fast = window.__brivetHost.invoke('test_echo_async', { value: 1 }).then(() => order.push('fast'));
      Promise.all([slow, fast]).then(() => done(order));
    `);
    expect(order).toEqual(['fast', 'slow']);
  });

  it('delivers events to every listener and channel messages in order', async () => {
    const result = await app.driver.executeAsyncScript<{ events: unknown[]; received: number[]; count: number }>(`
      const done = arguments[0];
      const host = window.__brivetHost;
      const events = [];
      const stopA = host.listen('brivet://test-event', (p) => events.push(['a', p]));
      const stopB = host.listen('brivet://test-event', (p) => events.push(['b', p]));
      const received = [];
      const id = host.openChannel((m) => received.push(m.index));
      host.invoke('test_emit', { event: 'brivet://test-event', payload: { n: 1 } })
        .then(() => host.invoke('test_channel_burst', { onMessage: { __brivetChannel: id }, count: 500 }))
        .then((count) => {
          // Wait until the event and every message are in, then make one more call to the host:
          // its answer travels behind anything still queued, so a duplicate would be seen.
          const finish = () => host.invoke('app_info', {}).then(() => {
            stopA();
            stopB();
            done({ events, received, count });
          });
          const check = () => (received.length >= count && events.length >= 2 ? finish() : requestAnimationFrame(check));
          check();
        });
    `);
    expect(result.events).toEqual([
      ['a', { n: 1 }],
      ['b', { n: 1 }],
    ]);
    expect(result.count).toBe(500);
    expect(result.received).toEqual(Array.from({ length: 500 }, (_, i) => i));
  });

  it('fails a send on a channel whose page went away, and keeps running', async () => {
    const { driver } = app;
    await driver.executeAsyncScript(`
      const done = arguments[0];
      const id = window.__brivetHost.openChannel(() => {});
      window.__brivetHost.invoke('test_channel_hold', { onMessage: { __brivetChannel: id } }).then(done);
    `);
    await driver.navigate().refresh();
    await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 10_000);
    expect(await invokeInPage(driver, 'test_channel_send_held', { message: 'late' })).toEqual({
      ok: false,
      error: 'The page that opened this channel is gone.',
    });
    expect((await invokeInPage(driver, 'app_info')).ok).toBe(true);
  });

  it('keeps the window on its own origin', async () => {
    const { driver } = app;
    // A page fires "beforeunload" as soon as the window lets a navigation go on. The bridge's
    // answer to a call made after the navigation began travels behind the window's decision, so
    // once it is back a navigation let through has said so.
    const leave = (url: string) =>
      driver.executeAsyncScript<{ leaving: boolean; url: string }>(
        `const [url, done] = arguments;
         let leaving = false;
         addEventListener('beforeunload', () => { leaving = true; });
         location.href = url;
         setTimeout(() => window.__brivetHost.invoke('app_info', {}).then(() => done({ leaving, url: location.href })));`,
        url,
      );
    expect(await leave('https://example.com/')).toEqual({ leaving: false, url: 'brivet://localhost/index.html' });
    expect(await driver.getCurrentUrl()).toBe('brivet://localhost/index.html');

    // The same watch sees a navigation the window allows: its own page, loaded again.
    expect(await leave('brivet://localhost/index.html?again')).toMatchObject({ leaving: true });
    await driver.wait(async () => (await driver.getCurrentUrl()).endsWith('?again'), 10_000);
    await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 10_000);
  });

  it('hands a second launch over to the running instance, which exits 0', async () => {
    const second = await runBinary(home.env);
    expect(second.code).toBe(0);
    expect((await invokeInPage(app.driver, 'app_info')).ok).toBe(true);
  });
});

describe('starting up', () => {
  it('stops when startup.lock is a symbolic link', async () => {
    const home = makeHome();
    try {
      const lockDir = join(home.root, 'cache', 'app.brivet.desktop');
      mkdirSync(lockDir, { recursive: true });
      symlinkSync(join(home.root, 'elsewhere'), join(lockDir, 'startup.lock'));
      const run = await runBinary(home.env);
      expect(run.code).toBe(101);
      expect(run.stderr).toContain('could not serialize Brivet startup');
    } finally {
      home.remove();
    }
  });

  it('says in one sentence that it needs a display', async () => {
    const home = makeHome({ DISPLAY: '', WAYLAND_DISPLAY: '' });
    try {
      delete home.env.DISPLAY;
      delete home.env.WAYLAND_DISPLAY;
      const run = await runBinary(home.env);
      expect(run.code).toBe(1);
      expect(run.stderr.trim().split('\n')).toHaveLength(1);
      expect(run.stderr).toContain('Brivet needs a graphical display');
    } finally {
      home.remove();
    }
  });

  it('keeps local storage across restarts', async () => {
    const home = makeHome();
    try {
      let app = await startApp(home);
      await app.driver.executeScript('localStorage.setItem("brivet-e2e", "kept")');
      await app.stop();
      app = await startApp(home);
      expect(await app.driver.executeScript('return localStorage.getItem("brivet-e2e")')).toBe('kept');
      await app.stop();
    } finally {
      home.remove();
    }
  });
});

describe("the web process's painting and allocator", () => {
  const PAINTING = ['WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'WEBKIT_DISABLE_COMPOSITING_MODE'];
  const renderNode = existsSync('/dev/dri') && readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  const environmentOf = (pid: number) =>
    new Map(
      readFileSync(`/proc/${pid}/environ`, 'utf8')
        .split('\0')
        .filter((entry) => entry.includes('='))
        .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]),
    );

  it.each([
    // Without a GPU render node GL is software: painting goes to the processor, without composited layers.
    { given: undefined, painted: renderNode ? undefined : '1' },
    // What the person set is kept.
    { given: '0', painted: '0' },
  ])('paints on the processor only without a GPU render node (given $given)', async ({ given, painted }) => {
    const home = makeHome();
    for (const name of PAINTING) {
      if (given === undefined) delete home.env[name];
      else home.env[name] = given;
    }
    let app: App | undefined;
    try {
      app = await startApp(home);
      const appPid = childNamed(app.driverPid as number, 'brivet-e2e');
      expect(appPid).toBeDefined();
      const web = webProcessOf(appPid!);
      expect(web).toBeDefined();
      const environment = environmentOf(web!);
      expect(PAINTING.map((name) => environment.get(name))).toEqual(PAINTING.map(() => painted));
      // The page's style sheet knows, for the shadows it draws.
      expect(await app.driver.executeScript('return document.documentElement.dataset.painting ?? null')).toBe(
        painted === '1' ? 'processor' : null,
      );
      // And a new message arrives without its slide-in there.
      const arrival = await app.driver.executeScript(
        `const row = document.createElement('div');
         row.className = 'chat-message--new';
         document.body.append(row);
         const name = getComputedStyle(row).animationName;
         row.remove();
         return name;`,
      );
      expect(arrival).toBe(painted === '1' ? 'none' : 'brivet-message-in');
    } finally {
      await app?.stop();
      home.remove();
    }
  });

  it("allocates through the C library, not WebKit's own allocator", async () => {
    const home = makeHome();
    delete home.env.Malloc;
    let app: App | undefined;
    try {
      app = await startApp(home);
      const web = webProcessOf(childNamed(app.driverPid as number, 'brivet-e2e')!);
      expect(web).toBeDefined();
      expect(environmentOf(web!).get('Malloc')).toBe('1');
      // WebKit's allocator reserves tens of GiB of address space for its caged heaps.
      const virtualKiB = Number(/^VmSize:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${web}/status`, 'utf8'))?.[1]);
      expect(virtualKiB).toBeLessThan(32 * 1024 * 1024);
    } finally {
      await app?.stop();
      home.remove();
    }
  });
});

it("sets the page's text in the desktop's interface font, named rather than looked up as system-ui", async () => {
  const home = makeHome();
  // GTK's setting as a desktop would have it; the family is one fontconfig knows here.
  const settings = join(home.env.XDG_CONFIG_HOME as string, 'gtk-3.0');
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, 'settings.ini'), '[Settings]\ngtk-font-name=DejaVu Serif 11\n');
  let app: App | undefined;
  try {
    app = await startApp(home);
    const fonts = await app.driver.executeScript<[string, string]>(
      `const root = getComputedStyle(document.documentElement);
       return [root.getPropertyValue('--brivet-desktop-font').trim(), getComputedStyle(document.body).fontFamily];`,
    );
    expect(fonts[0]).toBe('"DejaVu Serif"');
    expect(fonts[1]).toMatch(/^"DejaVu Serif", sans-serif/);
  } finally {
    await app?.stop();
    home.remove();
  }
});
