#include "app/ColumnWidths.h"

#include <algorithm>

namespace vigilo {

QVector<int> FitColumnsToRoom(const QVector<ColumnWish>& wishes, int room, int giving) {
    QVector<int> widths;
    widths.reserve(wishes.size());
    qint64 total = 0;
    for (const ColumnWish& wish : wishes) {
        widths.append(std::max(wish.wanted, wish.least));
        total += widths.back();
    }
    if (giving < 0 || giving >= widths.size()) return widths;
    if (total <= room) {
        widths[giving] += static_cast<int>(room - total);
        return widths;
    }

    qint64 shortfall = total - room;
    const qint64 cut = std::min<qint64>(shortfall, widths[giving] - wishes[giving].least);
    widths[giving] -= static_cast<int>(cut);
    shortfall -= cut;
    if (shortfall == 0) return widths;

    qint64 spare = 0;
    for (int c = 0; c < widths.size(); ++c)
        if (c != giving) spare += widths[c] - wishes[c].least;
    if (spare <= shortfall) {
        for (int c = 0; c < widths.size(); ++c)
            if (c != giving) widths[c] = wishes[c].least;
        return widths;
    }
    // Each gives its share, rounded down; the pixels the rounding kept come
    // one apiece from the first columns that still have some to give (each
    // has: its share was less than what it had).
    qint64 given = 0;
    for (int c = 0; c < widths.size(); ++c) {
        if (c == giving) continue;
        const qint64 share = shortfall * (widths[c] - wishes[c].least) / spare;
        widths[c] -= static_cast<int>(share);
        given += share;
    }
    for (int c = 0; c < widths.size() && given < shortfall; ++c) {
        if (c == giving || widths[c] <= wishes[c].least) continue;
        --widths[c];
        ++given;
    }
    return widths;
}

}  // namespace vigilo
