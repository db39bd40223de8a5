// A member's page for the server specs: opened in a language with the cookie notice already
// answered, a tool of the server settings' access tab reached as a member reaches it, and a picture
// taken once the fonts have settled.

import type { Page, TestInfo } from '@playwright/test';
import { expect, serviceOrigin } from './fake';

/** Opens `path` of the shared service in `lang` and waits until the page's gateway is connected. */
export async function openMemberPage(page: Page, path: string, lang = 'en'): Promise<void> {
  await page.addInitScript((l) => {
    localStorage.setItem('quorvale:lang', l);
    localStorage.setItem('quorvale:cookie-consent', '1');
  }, lang);
  await page.goto(`${serviceOrigin}${path}`);
  await expect(page.locator('[data-region="shell"]')).toHaveAttribute('data-socket', 'connected');
}

/** What a part of the client dispatches to open a tool without the settings. */
export interface ToolRequest {
  event: string;
  detail: unknown;
}

/**
 * Without `request`, `tool` of the server settings' access tab, as a member who may meets it. With
 * one, the request any part of the client makes: no control offers the tool to anyone else.
 */
export async function openAccessTool(page: Page, tool: string, request?: ToolRequest): Promise<void> {
  await expect(page.locator('[data-region="channel-sidebar"]')).toBeVisible();
  if (!request) {
    await page.locator('[data-action="open-server-settings"]').click();
    await page.locator('[data-settings-tab="access"]').click();
    await page.locator(`[data-tool="${tool}"]`).click();
  } else {
    await page.evaluate(({ event, detail }) => window.dispatchEvent(new CustomEvent(event, { detail })), request);
  }
}

/** `name`.png in the test's output, once the fonts are ready, with animations held still. */
export async function shot(page: Page, info: TestInfo, name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: info.outputPath(`${name}.png`), animations: 'disabled' });
}
