#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <QAbstractTableModel>
#include <QString>

#include "watch/SSetupInfo.h"

namespace vigilo {

enum class SettingKind { Text, Number };

// One row of the settings grid and the field it edits.
struct SettingRow {
    const char* key;           // UTF-8, fixed
    const char* defaultValue;  // UTF-8
    SettingKind kind;
    std::size_t fileOffset;    // in setup.dat
    std::size_t width;         // bytes, in setup.dat and in SSetupInfo
    std::size_t memberOffset;  // in SSetupInfo
    std::size_t memberSize;
};

#define SETTING_FIELD(member) offsetof(SSetupInfo, member), sizeof(SSetupInfo::member)
// clang-format off
inline constexpr std::array<SettingRow, 15> kSettingRows{{
    {"Адрес скрипта-чекера", "http://127.0.0.1:8787/forums/post_test.php", SettingKind::Text, 0, 512, SETTING_FIELD(checkerUrl)},
    {"Get-переменная поста для скрипта-чекера", "post_id", SettingKind::Text, 512, 100, SETTING_FIELD(postVar)},
    {"Ключ для получения имени поста", "name", SettingKind::Text, 612, 100, SETTING_FIELD(nameKey)},
    {"Ключ для получения количества ответов", "how_many", SettingKind::Text, 712, 100, SETTING_FIELD(countKey)},
    {"Адрес скрипта форума", "http://127.0.0.1:8787/forums/index.php", SettingKind::Text, 812, 512, SETTING_FIELD(forumUrl)},
    // The Latin g is the key's own: the format names this row so.
    {"Get-gеременная темы", "t", SettingKind::Text, 1324, 100, SETTING_FIELD(topicVar)},
    {"Get-переменная форума", "f", SettingKind::Text, 1424, 100, SETTING_FIELD(forumVar)},
    {"Get-переменная сессии", "s", SettingKind::Text, 1524, 100, SETTING_FIELD(sessionVar)},
    {"Get-переменная первой записи на странице", "st", SettingKind::Text, 1624, 100, SETTING_FIELD(startVar)},
    {"Доп. get-переменные и их значения", "act=ST", SettingKind::Text, 1724, 255, SETTING_FIELD(extraVars)},
    {"Интервал проверки (сек)", "300", SettingKind::Number, 1979, 4, SETTING_FIELD(interval)},
    {"Прокси", "", SettingKind::Text, 1983, 255, SETTING_FIELD(proxyHost)},
    {"Порт прокси", "0", SettingKind::Number, 2238, 4, SETTING_FIELD(proxyPort)},
    {"Логин прокси", "", SettingKind::Text, 2242, 100, SETTING_FIELD(proxyUser)},
    {"Пароль прокси", "", SettingKind::Text, 2342, 100, SETTING_FIELD(proxyPassword)},
}};
// clang-format on
#undef SETTING_FIELD

namespace detail {
constexpr bool SettingRowsTileTheFile() {
    std::size_t next = 0;
    for (const auto& row : kSettingRows) {
        if (row.fileOffset != next || row.width != row.memberSize) return false;
        if (row.kind == SettingKind::Number && row.width != 4) return false;
        next += row.width;
    }
    return next == kSetupFileSize;
}
}  // namespace detail
static_assert(detail::SettingRowsTileTheFile());

// The field a row edits inside a record (text rows).
std::span<char> SettingText(SSetupInfo& setup, const SettingRow& row);
std::span<const char> SettingText(const SSetupInfo& setup, const SettingRow& row);
// The number a row edits inside a record (number rows).
uint32_t SettingNumber(const SSetupInfo& setup, const SettingRow& row);
void SetSettingNumber(SSetupInfo& setup, const SettingRow& row, uint32_t value);

// The name/value settings editor: fixed keys, editable values. It only holds
// what the user typed; SaveSetup takes it over into the record.
class SettingsGrid : public QAbstractTableModel {
    Q_OBJECT

public:
    // Rows counted from 0, in kSettingRows order.
    enum Row : int {
        CheckerUrl,
        PostVar,
        NameKey,
        CountKey,
        ForumUrl,
        TopicVar,
        ForumVar,
        SessionVar,
        StartVar,
        ExtraVars,
        Interval,
        ProxyHost,
        ProxyPort,
        ProxyUser,
        ProxyPassword,
        RowCount
    };
    static_assert(RowCount == kSettingRows.size());

    enum Column : int { KeyColumn, ValueColumn };

    explicit SettingsGrid(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    QString value(int row) const;
    void setValue(int row, const QString& text);
    void ResetToDefaults();

private:
    std::array<QString, RowCount> values_;
};

}  // namespace vigilo
