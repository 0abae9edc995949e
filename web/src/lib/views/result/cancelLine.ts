// A cancelled answer ends with its cancel line after a blank line. The line is drawn apart from
// the answer's Markdown: a construct the answer left open (a link's address) would swallow it.
export function splitCancelLine(text: string, lines: readonly string[]): { answer: string; line: string } {
  for (const line of lines) {
    if (line !== '' && text.endsWith(`\n\n${line}`)) return { answer: text.slice(0, text.length - line.length - 2), line };
  }
  return { answer: text, line: '' };
}
