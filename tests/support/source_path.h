// Files of the source tree beside a test, found from the test's __FILE__.
// A compiler cache may hand the compiler the source path relative to the
// build folder (so that checkouts share its results), and __FILE__ is then
// relative too: it is taken from the build folder (ctest names it in
// KMR_BUILD_DIR), else from the working folder.
#pragma once
#include <cstdlib>
#include <filesystem>

namespace fixture {

inline std::filesystem::path source_file(const char *file) {
    std::filesystem::path p(file);
    if (p.is_absolute()) return p;
    if (const char *build = std::getenv("KMR_BUILD_DIR")) {
        std::filesystem::path from_build = std::filesystem::path(build) / p;
        if (std::filesystem::exists(from_build)) return from_build.lexically_normal();
    }
    return std::filesystem::absolute(p).lexically_normal();
}

// The folder of the file that names it: fixture::source_folder(__FILE__).
inline std::filesystem::path source_folder(const char *file) { return source_file(file).parent_path(); }

}  // namespace fixture
