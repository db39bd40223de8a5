// The realtime connection of a signed-in page in Chromium against the fake service: it is held,
// it comes back on its own after the service drops it, and the page says nothing alarming.

import { expect, serviceOrigin, shared, test, uniqueEmail } from './support/fake';

const PASSWORD = 'correct horse';
const OP_RESUME = 6;

test('a signed-in page holds the gateway connection and resumes it after a drop on the service side', async ({ page, context }) => {
  const email = uniqueEmail('gateway');
  const { users } = await shared.seed({ users: [{ email, password: PASSWORD }] });
  const userId = users[email]!;
  const problems: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));

  const login = await context.request.post(`${serviceOrigin}/api/auth/login`, { data: { email, password: PASSWORD } });
  expect(login.ok()).toBe(true);
  await page.goto(serviceOrigin);

  const connections = async () => (await shared.gateway.connections()).filter((c) => c.userId === userId && c.sessionId !== '');
  await expect.poll(async () => (await connections()).length, { timeout: 20_000 }).toBe(1);
  const [first] = await connections();

  expect((await shared.gateway.drop({ userId })).dropped).toBe(1);
  await expect.poll(async () => (await connections()).map((c) => c.connectionId).filter((id) => id !== first!.connectionId), { timeout: 20_000 })
    .toHaveLength(1);

  const [second] = await connections();
  expect(second!.sessionId).toBe(first!.sessionId);
  const frames = await shared.gateway.frames({ userId });
  const resumes = frames.filter((f) => f.direction === 'in' && f.connectionId === second!.connectionId && (f.frame as { op?: number }).op === OP_RESUME);
  expect(resumes).toHaveLength(1);
  const resumed = frames.find((f) => f.direction === 'out' && f.connectionId === second!.connectionId && (f.frame as { t?: string }).t === 'RESUMED');
  expect(resumed).toBeDefined();

  // Still the one connection a while later: nothing keeps replacing it.
  await page.waitForTimeout(500);
  expect((await connections()).map((c) => c.connectionId)).toEqual([second!.connectionId]);
  expect(problems).toEqual([]);
});
