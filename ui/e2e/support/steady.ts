// Waiting for something on the page to stop moving. Menus and lists open with
// a short animation, and a click while it runs lands beside the item.
import type { WebDriver, WebElement } from 'selenium-webdriver';

const FRAMES_AT_REST = 3;

/** Waits until the element keeps the same box for a few frames running. */
export async function untilSteady(driver: WebDriver, element: WebElement, timeout = 5_000): Promise<void> {
  await driver.wait(
    () =>
      driver.executeAsyncScript<boolean>(
        `const [element, framesAtRest, done] = arguments;
         const box = () => { const r = element.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join(); };
         let last = box();
         let still = 0;
         let frames = 0;
         const step = () => {
           // Drawn anew meanwhile: the caller finds it again.
           if (!element.isConnected) return done(true);
           const now = box();
           still = now === last ? still + 1 : 0;
           last = now;
           if (still >= framesAtRest) return done(true);
           if (++frames > 60) return done(false);
           requestAnimationFrame(step);
         };
         requestAnimationFrame(step);`,
        element,
        FRAMES_AT_REST,
      ),
    timeout,
  );
}
