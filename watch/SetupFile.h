#pragma once

#include <string>

#include "platform/CredentialStore.h"
#include "watch/SettingsGrid.h"
#include "watch/WatchState.h"

namespace vigilo {

// setup.dat in dir: the settings record, 2442 bytes. The proxy password lives
// in the credential store, not in the file, and only while a proxy user name
// is set.

// 0: record and grid hold the file's settings; 1: setup.dat is not 2442 bytes
// long or could not be read whole (it is kept aside as setup.dat.bad); 5: it
// could not be opened (kept aside too when it is there); 7: it is a symbolic
// link of another user, not followed (kFileForeignLink). On failure record
// and grid are untouched. Read as posts.dat is, lock held elsewhere or not.
int LoadSetup(WatchState& state, SettingsGrid& grid, CredentialStore& store,
              const std::string& dir);

// Takes the grid over into the record first, whatever happens to the file,
// then writes setup.dat. 0: written; 5: the file could not be written and holds
// what it held before; 7: setup.dat is a link of another user, and nothing
// was written through it; 5 at once, with record, grid and file untouched, once
// state.savesClosed is set. The password goes to the store only once the file is
// written; a store that cannot be reached leaves it in the record for this run.
int SaveSetup(WatchState& state, SettingsGrid& grid, CredentialStore& store,
              const std::string& dir);

// The credential-store key of the proxy password of the settings kept in dir.
std::string ProxyPasswordKey(const std::string& dir);

}  // namespace vigilo
