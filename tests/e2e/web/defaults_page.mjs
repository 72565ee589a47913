// Opens a printer's "Printing Defaults" page of the printer application in Debian's chromium
// (headless), as an administrator would: prints the labels of the page's rows, one a line, then
// sets the watermark text and colour given and saves the form with the page's own button.
//
//   node defaults_page.mjs URL USER PASSWORD TEXT COLOUR
import { chromium } from 'playwright-core';

const [url, user, password, text, colour] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  const context = await browser.newContext({ httpCredentials: { username: user, password } });
  const page = await context.newPage();
  const response = await page.goto(url);
  if (!response || response.status() !== 200) throw new Error(`the page answered ${response && response.status()}`);
  for (const label of await page.locator('th').allTextContents()) console.log(`label: ${label.trim()}`);
  for (const option of await page.locator('select[name="qv-job-storage"] option').allTextContents()) {
    console.log(`option: ${option.trim()}`);
  }
  await page.fill('input[name="qv-watermark-text"]', text);
  await page.selectOption('select[name="qv-watermark-color"]', colour);
  await Promise.all([page.waitForLoadState('load'), page.click('input[type="submit"], button[type="submit"]')]);
  console.log(`saved: ${(await page.content()).includes('Changes saved') ? 'yes' : 'unknown'}`);
} finally {
  await browser.close();
}
