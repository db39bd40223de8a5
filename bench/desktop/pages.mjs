// The measured pages: one small looping animation (a 16 px spinner, as the chat's loaders are),
// and the same page standing still.
const style = `
body { margin: 0; background: #f4f1fa; font: 16px sans-serif; color: #2a1f3d; }
.spinner { position: absolute; left: 40px; top: 40px; width: 16px; height: 16px; border: 2px solid #7a2bfb;
  border-top-color: transparent; border-radius: 50%; }
.spinner.turning { animation: turn 1s linear infinite; }
@keyframes turn { to { transform: rotate(360deg); } }
p { margin: 80px 40px; }`;

export const pages = {
  animated: { style, body: '<div class="spinner turning"></div><p>Loading messages</p>' },
  still: { style, body: '<div class="spinner"></div><p>Loading messages</p>' },
};

export const asDocument = ({ style: css, body }) =>
  `<!doctype html><html><head><meta charset="utf-8"><style>${css}</style></head><body>${body}</body></html>`;
