#pragma once

#include <functional>
#include <string>

struct sqlite3;

namespace varno::db {

// Damage is the file's: once any connection meets it (a call fails with SQLITE_CORRUPT or
// SQLITE_NOTADB), no connection to that file writes again, neither those open nor those opened
// later, and none merges its log into the file when it closes. Reads go on.
//
// Every connection is watched from its open (watch_connection) until its close (CloseConnection
// calls forget_connection): its authorizer, installed once at open, reads a flag shared by every
// connection to the same file and lets a damaged file's connections read and roll back, nothing
// else. A connection meeting damage sets the flag without touching the others, whose locks it
// does not hold; each of them compiles again, under the authorizer, the writing statements it
// kept from before when it next steps one (refuse_kept_writes).

// The handler hears of damage with the file's path and SQLite's text. It may be called on any
// thread, under the lock of the connection that met the damage, and more than once.
using DamageHandler = std::function<void(std::string const& file, std::string const& reason)>;
void set_damage_handler(DamageHandler handler);

// Whether an SQLite result code (extended or primary) names a damaged file.
bool is_damage(int code);

// Joins `db` to the watch of its file (by canonical path; a database without a file is watched
// alone). Right after the open, before the connection is shared.
void watch_connection(sqlite3* db);

// Leaves the watch; a connection to a damaged file is set not to merge its log when it closes.
// Right before the close.
void forget_connection(sqlite3* db);

// Called by the statement layer with the code of every failed call on `db`, under its lock.
void note_failure(sqlite3* db, int code);

// Called by the statement layer, under the lock of `db`, before it steps a statement that writes:
// once the file is damaged, the connection's statements are made to compile again (once), so
// that the authorizer refuses those that write.
void refuse_kept_writes(sqlite3* db);

}
