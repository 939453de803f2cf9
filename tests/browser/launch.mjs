// Starts Debian's Chromium headless for page tests. The background-networking flags keep it
// from reaching for hosts that this machine cannot reach.
import { chromium } from 'playwright-core';

export async function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}
