// The model manager page: the texts it adds to the shared dictionary. The English texts are typed
// against the Arabic ones.
export const ar = {
  model_unloadFirstImport: "فرّغ النموذج أولاً ليُستبدل ملفه.",
  model_searchTitle: "Google",
  model_deleteTitle: "حذف الملف",
  model_chooseTitle: "اختيار النموذج",
};

export const en: { [K in keyof typeof ar]: (typeof ar)[K] } = {
  model_unloadFirstImport: "Unload the model first to replace its file.",
  model_searchTitle: "Google",
  model_deleteTitle: "Delete the file",
  model_chooseTitle: "Choose the model",
};
