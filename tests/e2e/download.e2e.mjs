// The model download in the real window: the HTTP client is opened on first use inside the
// application module, and the file comes from a local server standing in for the model host.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { writeModel } from './flows.mjs';
import { startApp } from './harness.mjs';

test('download: the model file comes whole from the server and is installed', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-download-'));
  const servedHome = path.join(root, 'served');
  const body = fs.readFileSync(path.join(servedHome, 'VarnoNovels', 'model', writeModel(servedHome)));
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const dataHome = path.join(root, 'data');
  const app = await startApp({ dataHome, env: { VARNO_MODEL_DOWNLOAD_BASE: `http://127.0.0.1:${server.address().port}` } });
  try {
    await app.waitUntilShown();
    const names = async () => (await app.invoke('list_models')).value.files.map((model) => model.name);
    assert.deepEqual(await names(), []);
    const answer = await app.invoke('download_model');
    assert.equal(answer.ok, true, `download_model: ${answer.error}`);
    assert.deepEqual(requests, ['/orvak/qwen2.5-3b-instruct-q4_k_m.gguf']);
    const installed = fs.readFileSync(path.join(dataHome, 'VarnoNovels', 'model', 'qwen2.5-3b-instruct-q4_k_m.gguf'));
    assert.ok(installed.equals(body), `installed ${installed.length} bytes, served ${body.length}`);
    assert.deepEqual(await names(), ['qwen2.5-3b-instruct-q4_k_m.gguf']);
  } finally {
    await app.stop();
    server.close();
    fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
