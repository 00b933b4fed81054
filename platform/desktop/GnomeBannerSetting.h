#pragma once

#include <functional>
#include <memory>

namespace vigilo {

// GNOME's own Do Not Disturb: org.gnome.desktop.notifications' key
// show-banners, read through GSettings. Its changes come through GLib's main
// context, which Qt's event loop runs on Linux.
class GnomeBannerSetting {
public:
    // Null where the schema is not installed (not a GNOME desktop): a missing
    // schema would otherwise end the program inside GLib.
    static std::unique_ptr<GnomeBannerSetting> Open(std::function<void()> onChange);
    ~GnomeBannerSetting();
    GnomeBannerSetting(const GnomeBannerSetting&) = delete;
    GnomeBannerSetting& operator=(const GnomeBannerSetting&) = delete;

    bool bannersShown() const;

private:
    struct Settings;
    explicit GnomeBannerSetting(std::function<void()> onChange);

    std::function<void()> onChange_;
    std::unique_ptr<Settings> settings_;
};

}  // namespace vigilo
