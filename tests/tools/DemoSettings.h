#pragma once

#include <algorithm>
#include <string>

#include "watch/SSetupInfo.h"
#include "watch/SettingsGrid.h"

namespace vigilo::test {

// The program's own default settings, with the demo forum's default origin
// replaced by `origin` (a test's forum on a free port).
inline SSetupInfo DefaultSettingsAt(const std::string& origin) {
    const std::string kDefaultOrigin = "http://127.0.0.1:8787";
    SSetupInfo settings;
    for (const auto& row : kSettingRows) {
        if (row.kind != SettingKind::Text) continue;
        std::string value = row.defaultValue;
        if (value.rfind(kDefaultOrigin, 0) == 0)
            value = origin + value.substr(kDefaultOrigin.size());
        const auto field = SettingText(settings, row);
        std::fill(field.begin(), field.end(), '\0');
        std::copy_n(value.begin(), std::min(value.size(), field.size() - 1), field.begin());
    }
    return settings;
}

}  // namespace vigilo::test
