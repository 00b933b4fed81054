/*
 * Backs a two-column Qt table with one string per entry of kSettingRows, and separately reaches
 * the matching SSetupInfo fields by byte offset. The two halves share only that row table: the
 * grid's strings are not copied to or from a record here. Edits from a view go through setData to
 * setValue, which stores the text and signals the change.
 */
#include "watch/SettingsGrid.h"

#include <cstring>

namespace vigilo {

namespace {
constexpr QChar kPasswordMask(u'•');
}

// The span is the field's full width, bytes after the first NUL included; the header's
// static_assert ties that width to the member's size.
std::span<char> SettingText(SSetupInfo& setup, const SettingRow& row) {
    return {reinterpret_cast<char*>(&setup) + row.memberOffset, row.width};
}

std::span<const char> SettingText(const SSetupInfo& setup, const SettingRow& row) {
    return {reinterpret_cast<const char*>(&setup) + row.memberOffset, row.width};
}

uint32_t SettingNumber(const SSetupInfo& setup, const SettingRow& row) {
    // Copying bytes avoids reading through a cast pointer; number rows are held to 4 bytes at
    // compile time, so exactly the field is read.
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(&setup) + row.memberOffset, sizeof value);
    return value;
}

void SetSettingNumber(SSetupInfo& setup, const SettingRow& row, uint32_t value) {
    std::memcpy(reinterpret_cast<char*>(&setup) + row.memberOffset, &value, sizeof value);
}

SettingsGrid::SettingsGrid(QObject* parent) : QAbstractTableModel(parent) {
    for (int row = 0; row < RowCount; ++row)
        values_[row] = QString::fromUtf8(kSettingRows[row].defaultValue);
}

int SettingsGrid::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount;
}

int SettingsGrid::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant SettingsGrid::data(const QModelIndex& index, int role) const {
    // Also rejects rows past the end, which keeps the values_ lookups below in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const int row = index.row();
    if (index.column() == KeyColumn) {
        // The whole key also where a narrow column cuts it.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return QString::fromUtf8(kSettingRows[row].key);
        return {};
    }
    // A reader that lands on a value hears what it is the value of.
    if (role == Qt::AccessibleDescriptionRole) return QString::fromUtf8(kSettingRows[row].key);
    // The editor gets the real text, password included; given the mask, it would store the bullets
    // back as the value.
    if (role == Qt::EditRole) return values_[row];
    if (role == Qt::DisplayRole) {
        if (row != ProxyPassword) return values_[row];
        // One mask character per character typed, not per UTF-16 unit.
        return QString(values_[row].toUcs4().size(), kPasswordMask);
    }
    return {};
}

bool SettingsGrid::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || index.column() != ValueColumn ||
        role != Qt::EditRole)
        return false;
    setValue(index.row(), value.toString());
    return true;
}

Qt::ItemFlags SettingsGrid::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    const Qt::ItemFlags shown = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() == ValueColumn ? shown | Qt::ItemIsEditable : shown;
}

QVariant SettingsGrid::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == KeyColumn) return QStringLiteral("Название параметра");
        if (section == ValueColumn) return QStringLiteral("Значение параметра");
        return {};
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString SettingsGrid::value(int row) const {
    return row >= 0 && row < RowCount ? values_[row] : QString();
}

void SettingsGrid::setValue(int row, const QString& text) {
    // Equal text stops here, so views hear only of real changes.
    if (row < 0 || row >= RowCount || values_[row] == text) return;
    values_[row] = text;
    const QModelIndex cell = index(row, ValueColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}

void SettingsGrid::ResetToDefaults() {
    // Going through setValue signals just the rows that differ: an interval of "600" returns to
    // "300" with a signal, one already at "300" stays silent.
    for (int row = 0; row < RowCount; ++row)
        setValue(row, QString::fromUtf8(kSettingRows[row].defaultValue));
}

}  // namespace vigilo
