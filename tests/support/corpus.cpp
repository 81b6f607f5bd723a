/*
 * Locates the corpus and lists its files, either by scanning the folder of a kind or by reading
 * the manifest. Both ways start from corpus_dir and treat its empty answer as no corpus, which
 * gives an empty list or nullopt rather than an exception.
 */
#include "support/corpus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_paths.h"

namespace zb::test {

std::string corpus_dir()
{
    // A folder named by the variable is returned without a check that it exists.
    if (const char *dir = std::getenv("ZB_CORPUS_DIR"))
        return dir;
    std::filesystem::path dir = std::filesystem::path(source_dir()) / ".." / "shared" / "corpus";
    // The check comes first because canonical throws on a path that does not exist.
    return std::filesystem::is_directory(dir) ? std::filesystem::canonical(dir).string() : "";
}

std::vector<std::string> corpus_files(const std::string &kind)
{
    std::vector<std::string> files;
    std::string root = corpus_dir();
    std::error_code error;
    if (root.empty())
        return files;
    // Passing `error` makes a missing kind folder yield no entries instead of throwing.
    for (const auto &entry : std::filesystem::directory_iterator(root + "/" + kind, error))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    // Directory order is unspecified; sorting gives the tests the same order everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

bool corpus_required()
{
    const char *value = std::getenv("ZB_REQUIRE_CORPUS");
    return value && std::string(value) == "1";
}

std::optional<std::vector<ManifestEntry>> manifest_entries(const std::string &kind)
{
    std::string root = corpus_dir();
    std::ifstream manifest(root + "/MANIFEST.tsv");
    // Kept apart from an empty list, which means a manifest without files of this kind.
    if (root.empty() || !manifest)
        return std::nullopt;
    std::vector<ManifestEntry> entries;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string entry_kind, file;
        std::getline(fields, entry_kind, '\t');
        std::getline(fields, file, '\t');
        if (entry_kind == kind)
            entries.push_back({file, root + "/" + file, line});
    }
    return entries;
}

}  // namespace zb::test
