/*
 * Follows one GNOME boolean through GSettings. Open looks up the schema and the key first, since
 * GLib aborts on a missing one, and returns null when either is absent. Otherwise the returned
 * object owns the GSettings and its change handler until it is destroyed.
 */
#include "platform/desktop/GnomeBannerSetting.h"

#include <gio/gio.h>

namespace vigilo {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.notifications";
constexpr const char* kKey = "show-banners";

}  // namespace

struct GnomeBannerSetting::Settings {
    GSettings* settings = nullptr;
    gulong handler = 0;
};

std::unique_ptr<GnomeBannerSetting> GnomeBannerSetting::Open(std::function<void()> onChange) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (!schema) return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    std::unique_ptr<GnomeBannerSetting> setting;
    if (hasKey) {
        setting.reset(new GnomeBannerSetting(std::move(onChange)));
        setting->settings_->settings = g_settings_new_full(schema, nullptr, nullptr);
        // The handler keeps a raw pointer to the heap object, which stays put when the unique_ptr
        // moves to the caller.
        setting->settings_->handler =
            g_signal_connect(setting->settings_->settings, "changed::show-banners",
                             G_CALLBACK(+[](GSettings*, gchar*, gpointer self) {
                                 auto* me = static_cast<GnomeBannerSetting*>(self);
                                 if (me->onChange_) me->onChange_();
                             }),
                             setting.get());
        // GSettings tells of changes only for keys that were read once.
        g_settings_get_boolean(setting->settings_->settings, kKey);
    }
    // g_settings_new_full took its own reference, so only the lookup's is dropped here.
    g_settings_schema_unref(schema);
    return setting;
}

GnomeBannerSetting::GnomeBannerSetting(std::function<void()> onChange)
    : onChange_(std::move(onChange)), settings_(std::make_unique<Settings>()) {}

GnomeBannerSetting::~GnomeBannerSetting() {
    if (settings_->settings) {
        // Disconnected first, since unref need not end the GSettings, and a later signal would
        // reach a destroyed object.
        g_signal_handler_disconnect(settings_->settings, settings_->handler);
        g_object_unref(settings_->settings);
    }
}

bool GnomeBannerSetting::bannersShown() const {
    return g_settings_get_boolean(settings_->settings, kKey) != FALSE;
}

}  // namespace vigilo
