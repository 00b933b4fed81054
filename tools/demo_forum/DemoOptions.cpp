/*
 * Turns command-line arguments into a DemoOptions, starting from the struct's defaults. Parse
 * brings both spellings of an option down to a name and a value, then checks the value's form and
 * range before storing it. The first bad argument ends the parse with a reason in error; an option
 * given twice keeps its last value.
 */
#include "tools/demo_forum/DemoOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vigilo {

namespace {

// Succeeds only if the entire text is a number from low to high, and leaves value untouched
// otherwise. from_chars stops at the first character it can't use, so "80x" ends early and is
// refused, as are a leading space or plus sign.
template <class T>
bool Whole(const std::string& text, T low, T high, T& value) {
    T parsed{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return false;
    if (parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

}  // namespace

const char* DemoOptions::Usage() {
    return "Usage: vigilo-demo-forum [options]\n"
           "A small forum with a checker script, for trying Vigilo out.\n"
           "  --address ADDR       listen on this address only (default 127.0.0.1)\n"
           "  --port N             listen on this port (default 8787; 0 picks a free one)\n"
           "  --data FILE          keep the topics in FILE across restarts\n"
           "  --activity R         about R random changes a minute (default 1.5; 0 for none)\n"
           "  --quiet-seconds S    at least S seconds between two random changes (default 10)\n"
           "  --seed N             seed of the random activity (default: a fresh one)\n"
           "  --help               show this text\n";
}

std::optional<DemoOptions> DemoOptions::Parse(const std::vector<std::string>& args,
                                              std::string& error) {
    DemoOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only the first equals sign splits, so "--data=a=b" gives the value "a=b".
        if (const std::size_t eq = name.find('=');
            name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "--help" || name == "-h") {
            // Parsing goes on after a help request, so a bad argument later still fails.
            options.help = true;
            continue;
        }
        const bool known = name == "--address" || name == "--port" || name == "--data" ||
                           name == "--activity" || name == "--quiet-seconds" || name == "--seed";
        // Checked before a value is sought, so an unknown name at the end is reported as unknown
        // and not as lacking a value.
        if (!known) {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 == args.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like: "--data --help" names a file
            // "--help".
            value = args[++i];
        }
        auto bad = [&](const char* what) {
            error = name + ": " + what + ", not \"" + *value + "\"";
            return std::nullopt;
        };
        if (name == "--address") {
            if (value->empty()) return bad("an address");
            options.address = *value;
        } else if (name == "--port") {
            if (!Whole(*value, 0, 65535, options.port)) return bad("a port from 0 to 65535");
        } else if (name == "--data") {
            if (value->empty()) return bad("a file name");
            options.dataFile = *value;
        } else if (name == "--activity") {
            char* end = nullptr;
            const double rate = std::strtod(value->c_str(), &end);
            // strtod accepts "inf" and "nan", hence the isfinite test. Empty text needs its own
            // test because end then already points at the terminator.
            if (value->empty() || *end != '\0' || !std::isfinite(rate) || rate < 0 || rate > 600 ||
                (rate > 0 && rate < 0.01))
                return bad("0, or 0.01 to 600 changes a minute");
            options.activity = rate;
        } else if (name == "--quiet-seconds") {
            if (!Whole(*value, 0, 86400, options.quietSeconds)) return bad("0 to 86400 seconds");
        } else {
            uint64_t seed = 0;
            // The type is spelled out because the literal 0 is an int and would clash with
            // uint64_t when T is deduced.
            if (!Whole<uint64_t>(*value, 0, UINT64_MAX, seed)) return bad("a whole number");
            options.seed = seed;
        }
    }
    return options;
}

}  // namespace vigilo
