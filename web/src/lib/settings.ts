// Product settings: addresses the page links to. They are the product's, not the page's.
export const MAKER_SITE = 'https://varno.example';
export const POLICY_ADDRESSES = {
  ar: {
    privacy: 'https://varno.example/ar/privacy',
    terms: 'https://varno.example/ar/terms',
    refund: 'https://varno.example/ar/refund',
  },
  en: {
    privacy: 'https://varno.example/en/privacy',
    terms: 'https://varno.example/en/terms',
    refund: 'https://varno.example/en/refund',
  },
} as const;
