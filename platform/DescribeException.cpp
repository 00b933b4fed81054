/*
 * Rethrows the held exception so that the catch clauses can sort it by type; error must not be
 * null.
 */
#include "platform/DescribeException.h"

namespace vigilo {

std::string DescribeException(const std::exception_ptr& error, std::string_view otherKind) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(otherKind);
    }
}

}  // namespace vigilo
