// SPDX-License-Identifier: MIT
// The notices' two forms in the page: a comment that their text cannot end
// or break out of, and a script string that cannot end its element, each
// read back by an HTML parser (Chromium's is in lab.test.mjs; here the
// tokeniser's rules that matter are checked on the text itself).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { commentText, scriptString } from '../lab/notices.js';

const hostile = [
  'plain text',
  'a rule\n--------\n',
  'ends the comment --> here',
  'ends it the other way --!> here',
  '> at the start',
  '-> at the start',
  'opens another <!-- and </script> and <b>bold</b>',
  'ends with a dash -',
  'ends with two --',
  'odd run ---> and & an ampersand',
  'line separators \u2028 and \u2029',
  readFileSync(new URL('../THIRD-PARTY', import.meta.url), 'utf8'),
];

test('comment text holds no `--`, `<` or `>`, ends on a line break, and keeps every line and rule length', () => {
  for (const text of hostile) {
    const comment = commentText(text);
    assert.doesNotMatch(comment, /--|[<>]/, text);
    assert.ok(comment.endsWith('\n'), text);
    // Line for line the text, each as long where no entity was put in.
    const lines = (text.endsWith('\n') ? text : `${text}\n`).split('\n');
    const kept = comment.split('\n');
    assert.equal(kept.length, lines.length, text);
    lines.forEach((line, k) => { if (!/[<>&]/.test(line)) assert.equal(kept[k].length, line.length, line); });
  }
  assert.equal(commentText('a\n----\n'), 'a\n- - \n');
  assert.equal(commentText('x -> y & z'), 'x -&gt; y &amp; z\n');
});

test('a script string has no `<` or `>` and evaluates to the text exactly', () => {
  for (const text of hostile) {
    const literal = scriptString(text);
    assert.doesNotMatch(literal, /[<>\u2028\u2029]/, text);
    assert.equal(JSON.parse(literal), text);
  }
});
