/*
 * Settles the preference in falling steps: the pointer's or named screen, then the primary one,
 * then the first listed.
 */
#include "notices/NoticeScreen.h"

#include <algorithm>

#include "watch/PreferencesFile.h"

namespace vigilo {

QRect ChooseNoticeScreen(const std::string& choice, const std::vector<ScreenPlace>& screens,
                         QPoint pointer) {
    // From here on screens.front() is valid.
    if (screens.empty()) return {};
    const auto found = [&screens](auto matches) -> const ScreenPlace* {
        const auto it = std::find_if(screens.begin(), screens.end(), matches);
        return it == screens.end() ? nullptr : &*it;
    };
    const ScreenPlace* chosen = nullptr;
    if (choice == kPointerScreen)
        chosen = found([pointer](const ScreenPlace& s) { return s.geometry.contains(pointer); });
    else if (choice != kPrimaryScreen)
        chosen = found([&choice](const ScreenPlace& s) { return s.name == choice; });
    // Reached for kPrimaryScreen too, which sets nothing above, and when the pointer or name
    // matched no screen.
    if (!chosen) chosen = found([](const ScreenPlace& s) { return s.primary; });
    return chosen ? chosen->geometry : screens.front().geometry;
}

}  // namespace vigilo
