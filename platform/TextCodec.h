#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace vigilo {

// The data files and the checker speak Windows-1251; the screen speaks
// Unicode. These are the only crossings between the two.
QString FromCp1251(std::string_view bytes);
// Characters Windows-1251 cannot hold become '?'.
std::string ToCp1251(const QString& text);

}  // namespace vigilo
