// No file the build makes looks for libraries in the folder it is run from:
// every RUNPATH and RPATH entry of every ELF program, library, plug-in and
// engine module under the build folder is absolute or starts at $ORIGIN. An
// empty entry, "." or any other relative one is looked up from the current
// folder, so a library placed there would run inside the program.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

bool read_at(std::ifstream &in, uint64_t offset, void *out, size_t size)
{
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char *>(out), static_cast<std::streamsize>(size));
    return in.good();
}

struct SearchPath {
    std::string tag;  // "RUNPATH" or "RPATH"
    std::string value;
};

// The RUNPATH and RPATH strings of a 64-bit ELF program or shared object,
// read through its section headers; nothing when the file is not one.
std::optional<std::vector<SearchPath>> search_paths(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header;
    if (!read_at(in, 0, &header, sizeof header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || (header.e_type != ET_EXEC && header.e_type != ET_DYN) ||
        header.e_shentsize != sizeof(Elf64_Shdr))
        return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!read_at(in, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return std::nullopt;
    std::vector<SearchPath> found;
    for (const Elf64_Shdr &dynamic : sections) {
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= sections.size())
            continue;
        const Elf64_Shdr &strings = sections[dynamic.sh_link];
        std::vector<char> text(strings.sh_size + 1, '\0');
        std::vector<Elf64_Dyn> entries(dynamic.sh_size / sizeof(Elf64_Dyn));
        if (!read_at(in, strings.sh_offset, text.data(), strings.sh_size) ||
            !read_at(in, dynamic.sh_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn)))
            return std::nullopt;
        for (const Elf64_Dyn &entry : entries) {
            if ((entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH) && entry.d_un.d_val < strings.sh_size)
                found.push_back({entry.d_tag == DT_RUNPATH ? "RUNPATH" : "RPATH", &text[entry.d_un.d_val]});
        }
    }
    return found;
}

// Whether the loader takes `entry` from the current folder: an empty entry,
// or one that neither is absolute nor starts at the file's own folder.
bool relative(const std::string &entry)
{
    for (const char *origin : {"$ORIGIN", "${ORIGIN}"}) {
        std::string o = origin;
        if (entry == o || entry.starts_with(o + "/"))
            return false;
    }
    return entry.empty() || entry[0] != '/';
}

std::vector<std::string> split(const std::string &value)
{
    std::vector<std::string> entries;
    size_t start = 0;
    for (size_t colon; (colon = value.find(':', start)) != std::string::npos; start = colon + 1)
        entries.push_back(value.substr(start, colon - start));
    entries.push_back(value.substr(start));
    return entries;
}

// Fault: the build tree's zbplay had RUNPATH "$ORIGIN:<build>/player:", whose
// empty last entry is the current folder.
TEST(Runpath, NoBuiltFileSearchesTheCurrentFolder)
{
    std::vector<std::string> faults;
    std::vector<std::string> checked;  // the files' names
    std::string zbplay_runpath;
    std::error_code error;
    fs::recursive_directory_iterator it(ZB_BUILD_DIR, error), end;
    ASSERT_FALSE(error) << error.message();
    for (; it != end; it.increment(error)) {
        if (error)
            break;
        if (it->path().filename() == "CMakeFiles") {  // CMake's own probes
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(error) || it->is_symlink(error))
            continue;
        std::optional<std::vector<SearchPath>> paths = search_paths(it->path());
        if (!paths)
            continue;
        checked.push_back(it->path().filename().string());
        for (const SearchPath &p : *paths) {
            if (p.tag == "RUNPATH" && it->path() == fs::path(zb::test::zbplay()))
                zbplay_runpath = p.value;
            for (const std::string &entry : split(p.value))
                if (relative(entry))
                    faults.push_back(it->path().string() + ": " + p.tag + " \"" + p.value + "\"");
        }
    }
    EXPECT_FALSE(error) << error.message();
    for (const char *name : {"zbplay", "libzb_platform.so", "ZB_FLAC.zbplug", "ZBPSF.bin"})
        EXPECT_NE(std::find(checked.begin(), checked.end(), name), checked.end()) << name << " was not checked";
    // The one entry zbplay needs: the platform library lies beside it.
    EXPECT_EQ(zbplay_runpath, "$ORIGIN");
    for (const std::string &fault : faults)
        ADD_FAILURE() << fault;
}

}  // namespace
