#pragma once

#include <functional>
#include <string>

struct sqlite3;

namespace varno::db {

// A file met damaged while the program runs: a call on it failed with SQLITE_CORRUPT or
// SQLITE_NOTADB. From then on its connection only reads (an authorizer refuses the rest) and is
// not checkpointed into the file when it closes; the handler hears of it with the file's path
// and SQLite's text. The handler may be called on any thread, under the connection's lock, and
// more than once.
using DamageHandler = std::function<void(std::string const& file, std::string const& reason)>;
void set_damage_handler(DamageHandler handler);

// Whether an SQLite result code (extended or primary) names a damaged file.
bool is_damage(int code);

// Called by the statement layer with the code of every failed call on `db`.
void note_failure(sqlite3* db, int code);

}
