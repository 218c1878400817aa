// SPDX-License-Identifier: MIT
// Headless Chromium for the lab's tests, benchmark and pictures, driven by
// playwright-core (web/package-lock.json). The browser is CHROMIUM if set,
// else the first chromium on PATH (Debian's); no browser is downloaded.
import { existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    const candidate = join(folder, 'chromium');
    if (folder && existsSync(candidate)) return candidate;
  }
  throw new Error("no chromium on PATH: install Debian's chromium or set CHROMIUM");
}

// Without the background services, which this machine's closed network
// refuses at every start.
export function launchChromium() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run'],
  });
}
