// Pixel patterns of the public pages and the sign-in screens. A row is a string; each character
// names a colour of the sprite's palette and "." leaves the cell empty.

export interface PixelSprite {
  rows: readonly string[];
  palette: Readonly<Record<string, string>>;
  background?: string;
}

export interface PixelRun {
  x: number;
  y: number;
  width: number;
  colour: string;
}

/** Neighbouring cells of one colour on a row become one rectangle, so a sprite stays a few dozen nodes. */
export function pixelRuns(sprite: PixelSprite): PixelRun[] {
  const runs: PixelRun[] = [];
  sprite.rows.forEach((row, y) => {
    let x = 0;
    while (x < row.length) {
      const key = row[x] ?? '.';
      let end = x + 1;
      while (end < row.length && row[end] === key) end += 1;
      const colour = sprite.palette[key];
      if (key !== '.' && colour) runs.push({ x, y, width: end - x, colour });
      x = end;
    }
  });
  return runs;
}

export function spriteGrid(sprite: PixelSprite): { width: number; height: number } {
  return { width: Math.max(0, ...sprite.rows.map((r) => r.length)), height: sprite.rows.length };
}

// Large avatars of the "online now" strip: 16 × 16 on dark squares.
export const LARGE_AVATARS: readonly PixelSprite[] = [
  {
    background: '#101828',
    palette: { p: '#f5a3c7', d: '#c8688f', e: '#1b1030', w: '#ffffff', n: '#8a3a63' },
    rows: [
      '................',
      '...pp......pp...',
      '..pddp....pddp..',
      '..pppppppppppp..',
      '.pppppppppppppp.',
      '.pppwepppppwepp.',
      '.pppeeppppppeep.',
      '.pppppppppppppp.',
      '.ppppddddddpppp.',
      '.pppdnddddndppp.',
      '.pppdnddddndppp.',
      '.ppppddddddpppp.',
      '..pppppppppppp..',
      '...pppppppppp...',
      '....pp....pp....',
      '................',
    ],
  },
  {
    background: '#0c0a20',
    palette: { m: '#fde68a', s: '#f5c542', c: '#c9a227', e: '#2a1f05', z: '#8b7cf6' },
    rows: [
      '................',
      '.....mmmmm......',
      '...mmmmmmm...z..',
      '..mmmmsss.......',
      '..mmmss......z..',
      '.mmmss..........',
      '.mmms....e......',
      '.mmms...........',
      '.mmms.....c.....',
      '.mmmss..........',
      '..mmmss....e....',
      '..mmmmsss.......',
      '...mmmmmmm......',
      '.....mmmmmm.....',
      '.......mm.......',
      '................',
    ],
  },
  {
    background: '#0a1418',
    palette: { b: '#7c5a3a', d: '#4a3320', f: '#e8c9a0', e: '#111111', n: '#2b1a10' },
    rows: [
      '................',
      '....b.b.b.b.....',
      '...bbbbbbbbbb...',
      '..bdbdbdbdbdbb..',
      '.bbbbbbbbbbbbbb.',
      '.bdbdbdbffffff..',
      '.bbbbbbffeffff..',
      '.bdbdbbffffffff.',
      '.bbbbbffffffffn.',
      '.bdbdbbfffffff..',
      '.bbbbbbbffff....',
      '..bdbdbdbbbb....',
      '...bbbbbbbbb....',
      '....ff...ff.....',
      '................',
      '................',
    ],
  },
  {
    background: '#08081c',
    palette: { o: '#fb923c', w: '#fff7ed', e: '#1c1917', d: '#c2410c' },
    rows: [
      '................',
      '..o..........o..',
      '..oo........oo..',
      '..odo......odo..',
      '..ooooooooooooo.',
      '.ooooooooooooo..',
      '.oooeooooooeoo..',
      '.oooooooooooooo.',
      '.wwoooooooooww..',
      '.wwwwooooowwww..',
      '..wwwwwewwwww...',
      '...wwwwwwwww....',
      '....wwwwwww.....',
      '......www.......',
      '................',
      '................',
    ],
  },
];

// Member avatars of the landing previews and the sign-in pages: 10 × 10 on coloured squares.
// They are also the generated picture of a user or server without an image.
export const MEMBER_AVATARS: readonly PixelSprite[] = [
  {
    background: '#7c5ff5',
    palette: { f: '#f0d8ff', e: '#1e1246', m: '#4b2ba8' },
    rows: ['..........', '..ffffff..', '.ffffffff.', '.ffeffeff.', '.ffffffff.', '.ffmmmmff.', '.ffffffff.', '..ffffff..', '...ffff...', '..........'],
  },
  {
    background: '#1a2855',
    palette: { f: '#93c5fd', e: '#0b1330', h: '#60a5fa', m: '#1e3a8a' },
    rows: ['..hhhhhh..', '.hhhhhhhh.', '.ffffffff.', '.fefffeff.', '.ffffffff.', '.fffmmfff.', '.ffffffff.', '..ffffff..', '..........', '..........'],
  },
  {
    background: '#1a4a2a',
    palette: { f: '#86efac', e: '#052e16', a: '#22c55e' },
    rows: ['.a......a.', '.aa....aa.', '.ffffffff.', 'ffeffffeff', 'ffffffffff', 'fffeeeefff', '.ffffffff.', '..ffffff..', '..........', '..........'],
  },
  {
    background: '#2d1b4e',
    palette: { f: '#fbcfe8', e: '#3b0a2a', s: '#f9a8d4', c: '#ec4899' },
    rows: ['..........', '...ssss...', '..ffffff..', '.ffeffeff.', '.cffffffc.', '.fffssfff.', '..ffffff..', '...ffff...', '..ff..ff..', '..........'],
  },
];

export type PixelGlyphName = 'envelope' | 'figure' | 'lock' | 'mic' | 'browser' | 'bolt' | 'heart' | 'star';

const INK = { a: '#c4b5fd', b: '#7c5ff5', c: '#ede9fe' };

// Glyphs of the sign-in and e-mail prompt pages, each with its own fixed size in pixels.
export const PIXEL_GLYPHS: Readonly<Record<PixelGlyphName, PixelSprite & { size: number }>> = {
  envelope: { size: 16, palette: INK, rows: ['aaaaaaaaaa', 'ab......ba', 'a.b....b.a', 'a..b..b..a', 'a...bb...a', 'a........a', 'a........a', 'aaaaaaaaaa'] },
  figure: { size: 16, palette: INK, rows: ['...aaaa...', '..aaaaaa..', '..aaaaaa..', '..aaaaaa..', '...aaaa...', '..........', '.bbbbbbbb.', 'bbbbbbbbbb', 'bbbbbbbbbb', 'bbbbbbbbbb'] },
  lock: { size: 14, palette: INK, rows: ['..aaaa..', '.a....a.', '.a....a.', '.a....a.', 'bbbbbbbb', 'bbbbbbbb', 'bbbccbbb', 'bbbccbbb', 'bbbbbbbb', 'bbbbbbbb'] },
  mic: { size: 14, palette: INK, rows: ['...aa...', '..aaaa..', '..aaaa..', '..aaaa..', 'b.aaaa.b', 'b..aa..b', '.b....b.', '..bbbb..', '...bb...', '..bbbb..'] },
  browser: { size: 15, palette: INK, rows: ['aaaaaaaaa', 'acbcbaaaa', 'aaaaaaaaa', 'a.......a', 'a.bbb...a', 'a.......a', 'a.bbbbb.a', 'aaaaaaaaa'] },
  bolt: { size: 13, palette: INK, rows: ['....aaa.', '...aaa..', '..aaa...', '.aaaaaa.', '...aaa..', '..aaa...', '.aa.....', '.a......'] },
  heart: { size: 15, palette: { a: '#f472b6', b: '#ec4899', c: '#fce7f3' }, rows: ['.aa...aa.', 'acaa.aaaa', 'aaaaaaaaa', 'aaaaaaaab', '.aaaaaab.', '..aaabb..', '...abb...', '....b....'] },
  star: { size: 20, palette: { a: '#fde68a', b: '#f59e0b', c: '#fffbeb' }, rows: ['....aa....', '....aa....', '...aaaa...', 'aaaacaaaaa', '.aaaaaaab.', '..aaaaab..', '..aaaabb..', '.aabb.bbb.', '.ab....bb.', '..........'] },
};
