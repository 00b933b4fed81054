#include "watch/SetupFile.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QString>

#include "platform/DataFileReader.h"
#include "platform/DirectoryLock.h"
#include "platform/FileOperations.h"
#include "platform/TextCodec.h"
#include "watch/FieldText.h"
#include "watch/SetupImage.h"
#include "watch/WholeNumber.h"

namespace vigilo {

namespace {

constexpr const char* kSetupFileName = "setup.dat";

std::string_view FieldText(std::span<const char> field) {
    const void* nul = std::memchr(field.data(), 0, field.size());
    return {field.data(),
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field.data())
                : field.size()};
}

void SetFieldText(std::span<char> field, std::string_view text) {
    const std::size_t n = std::min(text.size(), field.size() - 1);
    std::memset(field.data(), 0, field.size());
    std::memcpy(field.data(), text.data(), n);
}

// The stored 32-bit pattern of a number cell; fallback when the cell holds
// no valid number.
uint32_t SettingNumberFrom(const QString& text, uint32_t fallback) {
    const std::optional<int32_t> number = ParseWholeNumber(text);
    return number ? static_cast<uint32_t>(*number) : fallback;
}

uint32_t DefaultNumber(const SettingRow& row) {
    return SettingNumberFrom(QString::fromUtf8(row.defaultValue), 0);
}

}  // namespace

std::string ProxyPasswordKey(const std::string& dir) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(dir.empty() ? "." : dir, error);
    if (error) path = dir;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // The store takes keys as text. A folder name that is not UTF-8 would
    // lose bytes on the way, and two folders could share one password: such
    // names go byte for byte, escaped, under a prefix of their own.
    const QByteArray bytes = QByteArray::fromStdString(text);
    if (QString::fromUtf8(bytes).toUtf8() == bytes) return "proxy-password:" + text;
    return "proxy-password-bytes:" + bytes.toPercentEncoding("/").toStdString();
}

int LoadSetup(WatchState& state, SettingsGrid& grid, CredentialStore& store,
              const std::string& dir) {
    SSetupInfo loaded;
    {
        DataFileReader file(dir, kSetupFileName, kSetupFileSize);
        std::string bytes;
        const int read = file.Read(bytes);
        if (read == kFileFailed || read == kFileForeignLink) return read;
        // A longer file is refused unread, and kept aside like a shorter one.
        if (read != kFileOk || bytes.size() != kSetupFileSize) {
            if (read == kFileOk) file.KeepAside();
            return kFileWrongSize;
        }
        loaded = DecodeSetupRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
    }

    // The directory lock is released first: the store's wait runs other work
    // of this thread, a save among it.
    const SettingRow& userRow = kSettingRows[SettingsGrid::ProxyUser];
    const SettingRow& passwordRow = kSettingRows[SettingsGrid::ProxyPassword];
    if (FieldText(SettingText(loaded, passwordRow)).empty() &&
        !FieldText(SettingText(loaded, userRow)).empty()) {
        if (const auto password = store.ReadPassword(ProxyPasswordKey(dir)))
            SetFieldText(SettingText(loaded, passwordRow),
                         ToCp1251(QString::fromStdString(*password)));
    }

    {
        std::lock_guard guard(state.watchLock);
        state.settings = loaded;
    }
    // Filled outside the lock: the grid's change signals reach widgets.
    for (int r = 0; r < SettingsGrid::RowCount; ++r) {
        const SettingRow& row = kSettingRows[r];
        grid.setValue(r, row.kind == SettingKind::Number
                             ? QString::number(SettingNumber(loaded, row))
                             : FromCp1251(FieldText(SettingText(loaded, row))));
    }
    return kFileOk;
}

int SaveSetup(WatchState& state, SettingsGrid& grid, CredentialStore& store,
              const std::string& dir) {
    std::array<uint8_t, kSetupFileSize> image{};
    std::array<std::optional<uint32_t>, SettingsGrid::RowCount> numbers;
    std::string user;
    std::string password;
    {
        std::lock_guard guard(state.watchLock);
        if (state.savesClosed) return kFileFailed;
        SSetupInfo& settings = state.settings;
        for (int r = 0; r < SettingsGrid::RowCount; ++r) {
            const SettingRow& row = kSettingRows[r];
            if (row.kind == SettingKind::Number) {
                numbers[r] = SettingNumberFrom(grid.value(r), DefaultNumber(row));
                SetSettingNumber(settings, row, *numbers[r]);
            } else {
                SetFieldText(SettingText(settings, row), TrimControls(ToCp1251(grid.value(r))));
            }
        }
        EncodeSetupRecord(settings, image.data());
        user = FieldText(SettingText(settings, kSettingRows[SettingsGrid::ProxyUser]));
        password = FieldText(SettingText(settings, kSettingRows[SettingsGrid::ProxyPassword]));
    }
    // The number cells show what was stored, as unsigned numbers.
    for (int r = 0; r < SettingsGrid::RowCount; ++r)
        if (numbers[r]) grid.setValue(r, QString::number(*numbers[r]));

    int result;
    {
        DirectoryLock lock(dir);
        result = lock.held() ? ReplaceFileAtomically(
                                   JoinPath(dir, kSetupFileName),
                                   {reinterpret_cast<const char*>(image.data()), image.size()})
                             : kFileFailed;
    }
    // A store that cannot be reached is no failure: the record keeps the
    // password for this run.
    if (result == kFileOk && !user.empty())
        store.WritePassword(ProxyPasswordKey(dir), FromCp1251(password).toStdString());
    return result;
}

}  // namespace vigilo
