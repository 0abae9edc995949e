// The about panel: the texts it adds to the shared dictionary. The English texts are typed against
// the Arabic ones.
export const ar = {
  about_hubButton: "GGUF Models on HuggingFace ↗",
};

export const en: { [K in keyof typeof ar]: (typeof ar)[K] } = {
  about_hubButton: "GGUF Models on HuggingFace ↗",
};
