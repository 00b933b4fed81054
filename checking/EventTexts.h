#pragma once

#include <cstdint>

#include <QString>

#include "checking/SPostEventInfo.h"

namespace vigilo {

// The notice text of an event; the title is shown as it is, never as markup.
QString NoticeText(const SPostEventInfo& event);

// The countdown field's text; `remaining` is already clamped at 0.
QString CountdownText(int32_t remaining);
// The countdown while the desktop reports no network and no pass starts.
QString OfflineCountdownText();

}  // namespace vigilo
