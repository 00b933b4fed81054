#pragma once

namespace vigilo {

// The data folder: the current directory by its relative name, so that it is
// taken anew at each use, and its name stays the bytes the system has, UTF-8
// or not.
constexpr const char* DataFolder() {
    return ".";
}

}  // namespace vigilo
