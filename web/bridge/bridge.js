// The bridge between the page and the backend's script message handler; its contract is in
// src/webapp/bridge_names.h. The window embeds this file and runs it in a script world of its own,
// in the top frame of the application's pages only, as `(this function)(window, settings)`:
// `settings` holds the upload token, which only this world knows, and the sizes of the large texts.
(window, { token, largeMessageChars, uploadPieceChars }) => {
  if (window !== window.top || window.location.protocol !== 'app:' || window.location.host !== 'localhost') return;
  const handler = window.webkit.messageHandlers.varno;
  const post = (message) => window.postMessage(message, '/');
  const errorText = (error) => String(error && error.message !== undefined ? error.message : error);
  const read = async (response) => {
    if (!response.ok) throw new Error(await response.text());
    return response.text();
  };
  const isLowSurrogate = (code) => (code & 0xfc00) === 0xdc00;

  // The message's pieces uploaded as pieces of at most uploadPieceChars characters: a longer one
  // is cut (never between the two halves of a surrogate pair), and small ones that fit together
  // are joined. A piece is uploaded as it is where it can be: joining copies it.
  const upload = async (id, texts) => {
    let index = 0;
    const send = async (body) => {
      await window.fetch(`/.bridge/upload/${token}/${id}/${index}`, { method: 'POST', body }).then(read);
      index += 1;
    };
    let carry = '';
    for (const text of texts) {
      if (carry !== '' && carry.length + text.length > uploadPieceChars) {
        await send(carry);
        carry = '';
      }
      let start = 0;
      while (text.length - start > uploadPieceChars) {
        let end = start + uploadPieceChars;
        if (isLowSurrogate(text.charCodeAt(end))) end -= 1;
        await send(text.slice(start, end));
        start = end;
      }
      carry = carry === '' ? text.slice(start) : carry + text.slice(start);
    }
    if (carry !== '' || index === 0) await send(carry);
  };

  // A large answer, "#{key}:{pieces}", read piece by piece: its text, or, for a call in pieces,
  // each piece posted to the page as it is read and no text.
  const readAnswer = async (marker, id, inPieces) => {
    const [key, pieces] = marker.slice(1).split(':');
    let text = '';
    for (let index = 0; index < Number(pieces); index += 1) {
      const piece = await window.fetch(`/.bridge/answer/${key}/${index}`).then(read);
      if (inPieces) post({ varno: 'reply-piece', id, text: piece });
      else text += piece;
    }
    return text;
  };

  // Handler to page: one chain in the order the handler answers. Each answer joins it when it is
  // given and reaches the page in its turn; a large one is read in its turn.
  let answering = Promise.resolve();
  const reply = (id, answerText) => {
    answering = answering
      .then(answerText)
      .then(
        (text) => post({ varno: 'reply', id, ok: true, text }),
        (error) => post({ varno: 'reply', id, ok: false, error: errorText(error) }),
      );
  };
  const answered = (id, inPieces) => (answer) =>
    reply(id, () => {
      if (typeof answer !== 'string') return 'null';
      return answer.startsWith('#') ? readAnswer(answer, id, inPieces) : answer;
    });
  const refused = (id) => (error) => reply(id, () => Promise.reject(error));

  // Page to handler: one chain in the page's order. Each call joins it when its call message
  // comes (uploaded first when large) and is handed to the handler in its turn. The chain settles
  // once every call taken so far is in the handler's hands, or has failed on the way.
  let handing = Promise.resolve();
  const take = (id, texts, inPieces) => {
    const length = texts.reduce((sum, text) => sum + text.length, 0);
    const handed = handing
      .then(() => (length > largeMessageChars ? upload(id, texts).then(() => `#${id}`) : texts.join('')))
      // Wrapped, so that the chain does not wait for the answer.
      .then((text) => ({ answer: handler.postMessage(text) }));
    handed.then(({ answer }) => answer.then(answered(id, inPieces), refused(id)), refused(id));
    handing = handed.then(
      () => {},
      () => {},
    );
    return handing;
  };

  // Calls posted in pieces, until their call message comes: their pieces, and whether they have
  // been handed over (settled once the call is in the handler's hands).
  const held = new Map();
  const hold = (id, text) => {
    let call = held.get(id);
    if (!call) {
      let settle;
      call = { texts: [], handed: new Promise((resolve) => (settle = resolve)), settle };
      held.set(id, call);
    }
    call.texts.push(text);
  };

  // The window's close waits for this (src/webapp/close_guard.cpp): it settles once every call
  // the page posted before it, a call still posting its pieces included, is in the handler's
  // hands. Its own message comes after theirs.
  const marks = new Map();
  window.__varnoHandedOver = () =>
    new Promise((resolve) => {
      const mark = window.crypto.randomUUID();
      marks.set(mark, resolve);
      post({ varno: 'handed-over', mark });
    });
  const handOver = (mark) => {
    const resolve = marks.get(mark);
    if (!resolve) return;
    marks.delete(mark);
    Promise.all([handing, ...[...held.values()].map((call) => call.handed)]).then(() => resolve());
  };

  window.addEventListener('message', (event) => {
    const data = event.data;
    if (!event.isTrusted || event.source !== window || !data) return; // posted, not dispatched by a script
    if (data.varno === 'handed-over') return handOver(data.mark);
    const id = data.id;
    if (typeof id !== 'number' || typeof data.text !== 'string') return;
    if (data.varno === 'piece') return hold(id, data.text);
    if (data.varno !== 'call') return;
    const call = held.get(id);
    held.delete(id);
    const handed = take(id, [...(call ? call.texts : []), data.text], data.pieces === true);
    if (call) call.settle(handed);
  });
}
