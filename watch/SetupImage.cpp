/*
 * Converts the settings record to and from its byte image by walking the settings table, so both
 * directions take a field's offset, width and kind from the same row.
 */
#include "watch/SetupImage.h"

#include <cstring>

#include "watch/SettingsGrid.h"

namespace vigilo {

void EncodeSetupRecord(const SSetupInfo& setup, uint8_t* out) {
    for (int r = 0; r < SettingsGrid::RowCount; ++r) {
        const SettingRow& row = kSettingRows[r];
        uint8_t* field = out + row.fileOffset;
        // Tested before the kind, so the password's text is never copied into the image.
        if (r == SettingsGrid::ProxyPassword) {
            std::memset(field, 0, row.width);
        } else if (row.kind == SettingKind::Number) {
            const uint32_t v = SettingNumber(setup, row);
            // Shifting makes the byte order independent of the machine: 258 is stored as 2, 1, 0,
            // 0.
            for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(v >> (8 * i));
        } else {
            std::memcpy(field, SettingText(setup, row).data(), row.width);
        }
    }
}

SSetupInfo DecodeSetupRecord(const uint8_t* in) {
    SSetupInfo setup;
    for (const SettingRow& row : kSettingRows) {
        const uint8_t* field = in + row.fileOffset;
        if (row.kind == SettingKind::Number) {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(field[i]) << (8 * i);
            SetSettingNumber(setup, row, v);
        } else {
            std::memcpy(SettingText(setup, row).data(), field, row.width);
        }
    }
    return setup;
}

}  // namespace vigilo
