// Keeps only the answer to the newest request. Answers can come back in any order (the backend
// runs long commands on a pool), so a store that shows an answer starts each request with
// begin() and writes the answer only while the returned check still holds.
//
//   const current = this.#latest.begin();
//   const response = await api.getChapters(novelId);
//   if (!current()) return;          // a newer request (or drop()) replaced this one
//
// With a key, requests compete only with requests of the same key (one novel's analysis does not
// supersede another's).
export class Latest<Key = null> {
  #newest = new Map<Key | null, number>();
  #requests = 0;

  begin(key: Key | null = null): () => boolean {
    const request = ++this.#requests;
    this.#newest.set(key, request);
    return () => this.#newest.get(key) === request;
  }

  // Every request under way is superseded, with nothing asked in its place.
  drop(key: Key | null = null): void {
    this.#newest.set(key, ++this.#requests);
  }
}
