#pragma once

#include <cstdio>
#include <string>

namespace vigilo {

// --export FILE: writes the watch list of the data folder (posts.dat) to the
// list file. Needs no display and no running Vigilo; reads posts.dat as a
// running one leaves it after each save. 0 with one line on out; 1 with one
// line on err.
int ExportListCommand(const std::string& file, std::FILE* out = stdout, std::FILE* err = stderr);

// --import FILE: adds the list file's topics through the checker named in
// setup.dat, as "Импорт списка..." does, saving posts.dat after each one.
// Refused (1, one line on err, nothing changed) while a Vigilo runs in the
// data folder, and for a file that is not a list. Otherwise 0: a line for
// each malformed line and each topic not added, then the tally, on out.
// Needs a QCoreApplication (the one-instance guard and the keyring), no
// display.
int ImportListCommand(const std::string& file, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace vigilo
