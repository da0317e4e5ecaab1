// Headless Chromium for the browser tests and the benchmark: the system's
// browser (never a download), a new empty profile, nothing fetched behind the
// page's back.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export async function launchChromium(extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), 'portico-chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${profile}`,
    ...extraArgs,
  ];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.PORTICO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
  });
  // The profile goes once the browser has ended.
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  };
  return browser;
}

// A new tab on the page at url, once the program waits for its first answer;
// init, when given, runs in it before the page's scripts.
// page.failedRequests lists what it asked for and did not get. The page
// records, from its start, the main thread's long tasks
// (window.longTasks: [start, duration] in ms) and any breach of its content
// security policy (window.cspViolations).
export async function openPortico(browser, url, onError = () => {}, viewport = { width: 1280, height: 900 },
  init = null) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  if (init) await page.evaluateOnNewDocument(init);
  await page.evaluateOnNewDocument(() => {
    window.longTasks = [];
    window.cspViolations = [];
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) window.longTasks.push([task.startTime, task.duration]);
    }).observe({ type: 'longtask', buffered: true });
    document.addEventListener('securitypolicyviolation', (event) => {
      window.cspViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  page.on('pageerror', (error) => onError(error.message));
  // What the page asked for and did not get.
  page.failedRequests = [];
  page.on('response', (response) => {
    if (response.status() >= 400) page.failedRequests.push(`${response.status()} ${response.url()}`);
  });
  page.on('requestfailed', (request) => page.failedRequests.push(`${request.failure()?.errorText} ${request.url()}`));
  await page.goto(url);
  await page.waitForFunction(() => window.portico?.stats.firstPrompt > 0, { timeout: 10000 });
  return page;
}
