#pragma once

#include <cstddef>
#include <cstdint>

namespace vigilo {

inline constexpr std::size_t kSetupFileSize = 2442;

// The settings record. setup.dat is its byte image (see SetupImage.h); the
// in-memory struct is padded and is never written as it is.
struct SSetupInfo {
    char checkerUrl[512] = {};
    char postVar[100] = {};
    char nameKey[100] = {};
    char countKey[100] = {};
    char forumUrl[512] = {};
    char topicVar[100] = {};
    char forumVar[100] = {};
    char sessionVar[100] = {};
    char startVar[100] = {};
    char extraVars[255] = {};
    uint32_t interval = 0;  // seconds between passes
    char proxyHost[255] = {};
    uint32_t proxyPort = 0;
    char proxyUser[100] = {};
    char proxyPassword[100] = {};  // never written to setup.dat
};

}  // namespace vigilo
