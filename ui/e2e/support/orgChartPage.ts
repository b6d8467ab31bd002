// The org chart's first visit opens its practice walkthrough over the page.
// Window tests that only pass through the chart close it the way a person does.
import { until, type WebDriver } from 'selenium-webdriver';

export async function closeOrgChartWalkthrough(driver: WebDriver, timeoutMs = 20_000): Promise<void> {
  const close = await driver.wait(until.elementLocated({ css: '#org-walkthrough-close' }), timeoutMs);
  await driver.wait(until.elementIsVisible(close), timeoutMs);
  await close.click();
  await driver.wait(async () => (await driver.findElements({ css: '#org-walkthrough' })).length === 0, timeoutMs);
}
