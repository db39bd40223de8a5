// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { renderInto, unmountRendered } from '../testing/renderInto';
import { UserAvatar } from './UserAvatar';

afterEach(unmountRendered);

describe('UserAvatar', () => {
  it.each([
    ['a caller\'s class sizes an uploaded picture (a 512 px avatar stays in its 34 px place)', 'avatar', ''],
    ['without a class the picture fills its place', undefined, '100%'],
  ])('%s', (_name, className, width) => {
    const { container } = renderInto(<UserAvatar userId="u1" username="Ann" avatarUrl="https://cdn.test/a.png" className={className} />);
    const img = container.querySelector('img')!;
    expect(img.style.width).toBe(width);
    expect(img.style.objectFit).toBe('cover');
  });
});
