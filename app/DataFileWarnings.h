#pragma once

#include <string>

class QObject;

namespace vigilo {

// What the user hears when the data files sit where other users can reach.

// Once per start, for setup.dat and posts.dat that were symbolic links of
// another user (their loads gave kFileForeignLink): a line on stderr at once,
// and a warning box as soon as the event loop runs, so that an exit asked
// meanwhile answers it like any other box. Nothing when neither was.
void ReportForeignLinks(bool setup, bool posts, QObject* context);

// One line on stderr when others may write to the data folder dir (see
// OthersMayWriteIn); nothing otherwise.
void WarnIfDataFolderShared(const std::string& dir);

}  // namespace vigilo
