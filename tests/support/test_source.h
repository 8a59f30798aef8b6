// Where a test's own source stands, for the fixtures kept beside it.
//
// __FILE__ is the path the compiler was given; a compiler cache that shares
// objects between checkouts rewrites it relative to the build folder (where
// the compiler ran), which is not where a test runs.  ctest names the build
// folder in KMR_BUILD_DIR; a relative path is taken from there.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string test_source_path(const char *file) {
    std::filesystem::path p(file);
    const char *build = std::getenv("KMR_BUILD_DIR");
    if (p.is_relative() && build && *build) p = std::filesystem::path(build) / p;
    return p.lexically_normal().string();
}
