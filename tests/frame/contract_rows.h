// The contract suite's rows: every plug-in file of the build, with two
// different small files that it plays, its open mode, descriptor and library
// version. The contract suite and the multi-stream test run over them.
//
// Adding a plug-in: add one row to kRows (contract_rows.cpp), with its file
// name, the name its sample is written under (tests look at names), a maker
// of two different small files it plays (take 0 and take 1), its open mode
// and what it does with the other one, the folder it is loaded from, the
// two answers below, its descriptor and its library version. The contract
// suite's EveryBuiltPluginHasARow fails until the row is there.
#ifndef TESTS_FRAME_CONTRACT_ROWS_H
#define TESTS_FRAME_CONTRACT_ROWS_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "host/plugin_set.h"

namespace zb::contract {

using zb::fixtures::Bytes;

enum class Folder {
    Stubs,       // the frame's test plug-ins
    Player,      // the build's Plugins folder
    TestPlayer,  // the bridges, with the test engine modules in Plugins/data
};

// What a plug-in does when opened in the mode it does not declare.
enum class WrongMode {
    Refused,      // answers 0 with the pointers cleared
    Read,         // may open anyway: it reads the path whatever the mode
    KeepsRecord,  // answers 0 and keeps init's record for the player's close
};

// What the plug-in announces: its descriptor's texts and numbers, and the
// oldest player it serves.
struct DescriptorColumns {
    const char *name;
    const char *description;
    const char *extensions;
    const char *pattern;  // NULL where the plug-in gives none
    uint32_t flags;
    uint32_t api_version;  // 10600: the long (432-byte) layout
    uint32_t plugin_version;
    uint32_t min_host_version;  // 0: every player
};

// The library: the node's version and revision, the date of its id and
// version strings, and whether an open that asks for a newer version is
// refused (families A and C) or counted like any other.
struct LibraryColumns {
    uint16_t version;
    uint16_t revision;
    const char *date;
    bool refuses_newer;
};

struct ContractRow {
    const char *file_name;
    const char *sample_name;
    Bytes (*make_sample)(int take);  // take 0: the sample; take 1: another file, for two streams at once
    uint32_t open_mode;              // 1 by path, 2 as an image
    WrongMode wrong_mode;
    Folder folder;
    bool refuses_junk;     // false where an engine module, not the plug-in, reads the file
    bool exact_play_time;  // the frames decoded equal the play time reported
    DescriptorColumns descriptor;
    LibraryColumns library;
    // Take 0 and take 1 under the corpus folder, for a row that plays files
    // made elsewhere; NULL when the maker builds them.
    const char *const *corpus_takes = nullptr;
};

// Every row, in the order of the plug-in files.
std::span<const ContractRow> rows();
// Decode calls before a stream that never ends counts as hung.
constexpr int kMaxDecodeCalls = 10000;

std::string folder_path(Folder folder);

// The rows' plug-in folders, loaded once for a test program: before any
// test counts its allocations, and each with PROGDIR as its plug-ins need
// it when they announce.
class RowPlugins {
public:
    static void load();
    static void unload();
    // The row's plug-in, with PROGDIR set as the plug-in needs it. Throws
    // when it is not loaded.
    static const zb::host::Plugin &plugin(const ContractRow &row);
};

// Writes the row's file of `take` under its sample name (take 1 with a
// prefix) in the scratch folder and returns its path.
std::string write_sample(const ContractRow &row, int take = 0);

// Every sample of a stream played alone, as the host delivers them.
std::vector<int16_t> play_alone(const zb::host::Plugin &p, const std::string &path, uint32_t mode);

}  // namespace zb::contract

#endif
