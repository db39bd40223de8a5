// The Russian texts that the entry's own screens show on their first render (landing, launch and
// error screens, language switch, cookie banner): loaded before that render, and all a visitor of
// the landing page fetches until it goes further.
import * as firstScreen from './first_screen';

export const texts = { ...firstScreen };
