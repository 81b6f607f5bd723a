// The shared corpus of real files made elsewhere. A test that needs a file
// skips loudly when the corpus is absent and fails when ZB_REQUIRE_CORPUS=1.
#ifndef TESTS_SUPPORT_CORPUS_H
#define TESTS_SUPPORT_CORPUS_H

#include <gtest/gtest.h>

#include <filesystem>

#include <optional>
#include <string>
#include <vector>

namespace zb::test {

// The corpus folder, or "" when it is absent.
std::string corpus_dir();
// Files of one kind (the corpus's own folder names: "wav", "ym", ...).
std::vector<std::string> corpus_files(const std::string &kind);
bool corpus_required();

// One file of the corpus's manifest, with its whole line, whose notes the
// tests search.
struct ManifestEntry {
    std::string file;  // as the manifest names it, under the corpus folder
    std::string path;
    std::string line;
};

// The manifest's files of one kind, in its order; nothing when there is no
// manifest.
std::optional<std::vector<ManifestEntry>> manifest_entries(const std::string &kind);

}  // namespace zb::test

// The gate of every test that reads the corpus: unless `present` holds, the
// test skips with a message naming `what` it lacks, or fails when the corpus
// is required. A macro, since only the test's own body can skip or
// fail it.
#define ZB_REQUIRE_CORPUS(present, what)                                                                               \
    do {                                                                                                               \
        if (!(present)) {                                                                                              \
            if (zb::test::corpus_required())                                                                           \
                FAIL() << "not in the corpus: " << what;                                                               \
            GTEST_SKIP() << "SKIPPED: not in the corpus: " << what;                                                    \
        }                                                                                                              \
    } while (0)

// Skips (or fails, when the corpus is required) unless `path` exists.
#define ZB_REQUIRE_CORPUS_FILE(path) ZB_REQUIRE_CORPUS(std::filesystem::exists(path), "file " << (path))

#endif
