/*
 * Creates a uniquely named directory under the system's temporary path and removes it with its
 * contents on destruction.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vigilo::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vigilo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("TempDir: cannot create " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vigilo::test
