// Contrast between two colours as WCAG 2 measures it: (L1 + 0.05) / (L2 + 0.05) of the relative
// luminances, the lighter over the darker. Colours are "#rrggbb".

function channel(value: number): number {
  const c = value / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function luminance(hex: string): number {
  const match = /^#([0-9a-f]{6})$/i.exec(hex.trim());
  if (!match) throw new Error(`not a #rrggbb colour: ${hex}`);
  const n = parseInt(match[1], 16);
  return 0.2126 * channel((n >> 16) & 255) + 0.7152 * channel((n >> 8) & 255) + 0.0722 * channel(n & 255);
}

export function contrastRatio(a: string, b: string): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The custom properties of each theme block of a style sheet: ":root" (light), ":root.dark" and
// ":root.third"; the other themes start from the light values.
export function themeTokens(css: string): Record<'light' | 'dark' | 'third', Record<string, string>> {
  const block = (selector: string): Record<string, string> => {
    const start = css.indexOf(`${selector} {`);
    if (start < 0) return {};
    const body = css.slice(css.indexOf('{', start) + 1, css.indexOf('}', start));
    const tokens: Record<string, string> = {};
    for (const [, name, value] of body.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) tokens[name] = value.trim();
    return tokens;
  };
  const light = block(':root');
  return { light, dark: { ...light, ...block(':root.dark') }, third: { ...light, ...block(':root.third') } };
}
