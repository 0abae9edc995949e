// A stand-in page until the front end is built: it talks to the backend through the same
// bridge (JSON text both ways), listens for "backend-ready" and reports that it has loaded.
const handlers = new Map();

window.__varnoEvent = (name, payloadText) => {
  const payload = JSON.parse(payloadText);
  for (const handler of handlers.get(name) ?? []) handler({ event: name, payload });
};

const calls = new Map();
let nextCall = 1;
window.addEventListener('message', (event) => {
  const data = event.data;
  if (event.source !== window || !data || data.varno !== 'reply' || !calls.has(data.id)) return;
  const { resolve, reject } = calls.get(data.id);
  calls.delete(data.id);
  if (data.ok) resolve(JSON.parse(data.text));
  else reject(data.error);
});

function invoke(cmd, args = {}) {
  const id = nextCall++;
  return new Promise((resolve, reject) => {
    calls.set(id, { resolve, reject });
    window.postMessage({ varno: 'call', id, text: JSON.stringify({ cmd, args }) }, '/');
  });
}

async function listen(event, handler) {
  if (!handlers.has(event)) handlers.set(event, []);
  handlers.get(event).push(handler);
  const eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: 0 });
  return async () => {
    handlers.set(event, (handlers.get(event) ?? []).filter((h) => h !== handler));
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

listen('backend-ready', () => {
  document.getElementById('backend-ready').textContent = 'backend-ready: received';
});
invoke('app_ready');
