// What the page keeps in local storage survives closing and starting the application again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { startApp } from './harness.mjs';

test('local storage survives a restart', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-restart-'));
  try {
    const first = await startApp({ dataHome });
    try {
      await first.waitUntilShown();
      await first.driver.executeScript("localStorage.setItem('e2e-marker', 'kept')");
    } finally {
      await first.stop();
    }
    const second = await startApp({ dataHome });
    try {
      assert.equal(await second.driver.executeScript("return localStorage.getItem('e2e-marker')"), 'kept');
    } finally {
      await second.stop();
    }
  } finally {
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
});
