#pragma once

#include <cstdint>

#include <QString>

#include "checking/SPostEventInfo.h"

namespace vigilo {

// The notice text of an event; the title is shown as it is, never as markup.
QString NoticeText(const SPostEventInfo& event);

// The tray hint's line while the checker does not answer, and the two
// notices of an outage; `since` is seconds since the epoch, shown as local time.
QString OutageLine(int64_t since);
QString CheckerLostText(int64_t since);
QString CheckerRestoredText();

// The countdown field's text; `remaining` is already clamped at 0.
QString CountdownText(int32_t remaining);
// The countdown while the desktop reports no network and no pass starts.
QString OfflineCountdownText();

}  // namespace vigilo
