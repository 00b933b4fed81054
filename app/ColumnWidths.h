#pragma once

#include <QVector>

namespace vigilo {

// What one column of a table asks for.
struct ColumnWish {
    int wanted;  // its designed width, or what it holds or the user gave it when more
    int least;   // the least width that still shows it whole
};

// The widths of a table's columns in a view `room` pixels wide. When they
// all fit, each gets what it wants and the `giving` column takes the rest of
// the room. When they do not, the giving column shrinks first, down to its
// least; then the others shrink in proportion to what they have above their
// least. No column goes under its least: when even that is too wide, the
// table scrolls. With no giving column (-1) every column gets what it wants.
QVector<int> FitColumnsToRoom(const QVector<ColumnWish>& wishes, int room, int giving);

}  // namespace vigilo
