// The language picker: its texts. The English texts are typed against the Arabic ones.
import type { Texts } from '$lib/i18n/texts';

export const ar = {};

export const en: Texts<typeof ar> = {};
