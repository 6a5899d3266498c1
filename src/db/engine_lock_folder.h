#pragma once
// The embedded engine (a store database on this PC, opened without a
// server) keeps its lock files (fb_init, fb_lock_<id>, fb12_trace, ...) in
// the folder FIREBIRD_LOCK names, and opens, chmods and sizes each of them
// by name. In a folder another account can write, that account plants links
// there to this account's files (or, against root, to any file), or makes
// fb_init first and shuts this account out. So each account's engine keeps
// its lock files in a folder of its own that no other account can write, on
// a path no other account can change: FIREBIRD_LOCK when given and it is
// such a folder, else the account's own (XDG_RUNTIME_DIR, else its state
// folder: XDG_STATE_HOME or ~/.local/state)/tarnvik/firebird, made 0700.
// Root's too (`sudo tarnvik --check`): never /tmp/firebird, never a folder
// another account owns.
//
// Nothing is lost by not sharing: the engine takes the database file
// itself for its process alone, so a second process attaching the same file
// embedded is refused whatever lock folder it uses ("Database already opened
// with engine instance, incompatible with current"); the store's POS and
// several agents at once attach through the Firebird server.
#include <QString>
#include <sys/types.h>

namespace tarnvik {

// Why `folder` cannot hold the lock files of the account `uid`, empty when
// it can: every folder on its path root's or that account's, none writable
// by another account unless sticky, the folder itself that account's and
// writable by no other.
QString lockFolderFault(const QString& folder, uid_t uid);

// Chooses this account's lock folder and sets FIREBIRD_LOCK to it, once,
// before anything opens a database. Returns the folder in use; when it
// cannot be used, embeddedLockFolderFailure() says why, and every embedded
// attachment is refused with that text instead of leaving the engine to
// pick a folder of its own.
QString chooseEmbeddedLockFolder();

// "A pasta de travas do Firebird … não pode ser usada: …", or empty.
QString embeddedLockFolderFailure();

} // namespace tarnvik
