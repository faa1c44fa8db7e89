// Linked into every test executable (cmake/TessaroTest.cmake). ctest gives each test the variables
// below; a test started by hand without them would fail far from the cause (a program path of
// "/tessaro-testing", a script not found, a real box waiting for a click). So before the test's
// first line runs, a missing one ends it at once with a message that names it and the command line
// that gives them all, with this build's folders.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kRequired[] = {"TESSARO_BIN_DIR", "TESSARO_SOURCE_DIR", "TESSARO_TEST_JOURNAL"};

bool checkTestEnvironment()
{
    std::string missing;
    int count = 0;
    for (const char* name : kRequired) {
        if (std::getenv(name))
            continue;
        if (count > 0)
            missing += ", ";
        missing += name;
        ++count;
    }
    if (count == 0)
        return true;
    std::fprintf(stderr,
                 "%s: %s %s not set. ctest gives every test these variables; run by hand, give them too:\n"
                 "    QT_QPA_PLATFORM=offscreen TESSARO_TEST_JOURNAL=1 TESSARO_BIN_DIR=%s TESSARO_SOURCE_DIR=%s "
                 "%s [test functions]\n",
                 program_invocation_short_name, missing.c_str(), count == 1 ? "is" : "are", TESSARO_TEST_BIN_DIR,
                 TESSARO_TEST_SOURCE_DIR, program_invocation_name);
    std::exit(2);
}

[[maybe_unused]] const bool environmentChecked = checkTestEnvironment();

} // namespace
