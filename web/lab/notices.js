// SPDX-License-Identifier: MIT
// The page carries the third-party notices of the code it holds, twice: as a
// comment at its top, for whoever reads the file, and as text in the page,
// for whoever reads the page. Neither form may let the notices' own text end
// its container or be taken as markup.

// Text for an HTML comment: no `--` (so no `-->` or `--!>`) and no `>` or
// `<`, whatever the notices say, and it ends with a line break, so that no
// dash of its own joins the comment's end. A run of dashes (a rule under a
// heading) stays as long, every other one a space; the angle brackets
// become the entities a reader knows.
export function commentText(text) {
  const escaped = text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/-{2,}/g, (run) => '- '.repeat(run.length).slice(0, run.length));
  return escaped.endsWith('\n') ? escaped : `${escaped}\n`;
}

// A JavaScript string literal that can stand inside a <script> element: no
// `<` at all, so no `</script` and no `<!--`.
export function scriptString(text) {
  return JSON.stringify(text).replace(/</g, '\\u003c').replace(/>/g, '\\u003e')
    .replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}
