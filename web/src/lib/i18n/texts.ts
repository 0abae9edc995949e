// A dictionary in another language has exactly the keys of the Arabic one, with values of the same
// shape: a missing or extra key fails the type check.
export type Texts<Arabic> = { [K in keyof Arabic]: Arabic[K] };
