// The worker that composes an export off the page's thread (composeJob.ts).
import { composeMessages, type ToComposer } from './composeJob';

const pieces: string[] = [];
self.onmessage = (event: MessageEvent<ToComposer>) => {
  if ('piece' in event.data) {
    pieces.push(event.data.piece);
    return;
  }
  for (const message of composeMessages(event.data.job, pieces.join(''))) self.postMessage(message);
  pieces.length = 0;
};
