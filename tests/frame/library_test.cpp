// The library frame in its five families: counts, version refusals, the
// delayed expunge, reference counting and the libraries bound at
// initialisation, seen through the platform as the player sees them.
#include <gtest/gtest.h>

#include <string>

#include "frame/zbplug.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_paths.h"

namespace {

namespace testing_hooks = zb::platform::testing;

ExecIFace *exec() { return zb::platform::exec(); }

// Opening takes this full path, while library_loaded and ln_Name use the bare file name with its
// extension.
std::string stub_path(const std::string &name) { return zb::test::stub_dir() + "/" + name + ".zbplug"; }

// Counts the opens held by others. Opening the library to look at it adds one, which is
// subtracted, and the close restores the count: with two holders lib_OpenCnt reads 3 and the
// result is 2. The library must be one that can be opened.
uint16_t open_count(const char *library_name)
{
    Library *library = exec()->OpenLibrary(library_name, 0);
    uint16_t count = library->lib_OpenCnt - 1;
    exec()->CloseLibrary(library);
    return count;
}

class LibraryFrame : public ::testing::Test {
protected:
    // A library left loaded would carry its open count and flags into the next test, so each stub
    // is checked by name. ADD_FAILURE lets the loop go on and report all that remain.
    void TearDown() override
    {
        testing_hooks::reset();
        for (const char *name : {"ZB_STUBA", "ZB_STUBA52", "ZB_STUBB", "ZB_STUBBP", "ZB_STUBC", "ZB_STUBD"}) {
            std::string file = std::string(name) + ".zbplug";
            if (testing_hooks::library_loaded(file))
                ADD_FAILURE() << file << " is still loaded after the test";
        }
    }

    // Opens a stub; the first open loads the file and creates the library.
    Library *open(const std::string &name, uint32_t version = 0)
    {
        return exec()->OpenLibrary(stub_path(name).c_str(), version);
    }

    // Closes every open and expunges, leaving nothing loaded.
    void unload(Library *library)
    {
        // The library must outlive its last close. In families B and D a pending expunge completes
        // in that close, and this loop and RemLibrary would then use a library that is gone. With
        // a count of 0 only the expunge runs.
        while (library->lib_OpenCnt)
            exec()->CloseLibrary(library);
        exec()->RemLibrary(library);
    }
};

struct ExpungeCase {
    const char *stub;
    bool last_close_expunges;  // families B and D complete a delayed expunge
};

class DelayedExpunge : public LibraryFrame, public ::testing::WithParamInterface<ExpungeCase> {};

TEST_P(DelayedExpunge, OpenOpenExpungeCloseClose)
{
    const ExpungeCase &c = GetParam();
    std::string file = std::string(c.stub) + ".zbplug";
    Library *library = open(c.stub);
    ASSERT_NE(library, nullptr);
    // The second open must give back the same library with a higher count, not load another copy.
    ASSERT_EQ(open(c.stub), library);
    EXPECT_EQ(library->lib_OpenCnt, 2);

    EXPECT_EQ(exec()->RemLibrary(library), nullptr) << "expunge while open only marks the library";
    EXPECT_TRUE(library->lib_Flags & LIBF_DELEXP);
    EXPECT_TRUE(testing_hooks::library_loaded(file));

    exec()->CloseLibrary(library);
    EXPECT_EQ(library->lib_OpenCnt, 1);
    EXPECT_TRUE(testing_hooks::library_loaded(file));

    exec()->CloseLibrary(library);
    // After an expunging close `library` no longer points at anything valid, so the question is
    // asked by file name, and the pointer is used again only in the branch where the library
    // stayed.
    EXPECT_EQ(testing_hooks::library_loaded(file), !c.last_close_expunges);
    if (!c.last_close_expunges) {
        EXPECT_EQ(library->lib_OpenCnt, 0);
        EXPECT_NE(exec()->RemLibrary(library), nullptr) << "the next expunge returns the segment list";
        EXPECT_FALSE(testing_hooks::library_loaded(file));
    }
}

// ZB_STUBB and ZB_STUBBP differ here: only the first completes the expunge at its last close, the
// second waits for another RemLibrary.
INSTANTIATE_TEST_SUITE_P(Families, DelayedExpunge,
                         ::testing::Values(ExpungeCase{"ZB_STUBA", false}, ExpungeCase{"ZB_STUBB", true},
                                           ExpungeCase{"ZB_STUBBP", false}, ExpungeCase{"ZB_STUBC", false},
                                           ExpungeCase{"ZB_STUBD", true}),
                         [](const auto &info) { return std::string(info.param.stub); });

TEST_F(LibraryFrame, OpenInFamiliesBAndDClearsAPendingExpunge)
{
    for (const char *stub : {"ZB_STUBB", "ZB_STUBD"}) {
        Library *library = open(stub);
        ASSERT_NE(library, nullptr) << stub;
        // The library is open once, so this only sets the flag that the next open has to clear.
        exec()->RemLibrary(library);
        ASSERT_TRUE(library->lib_Flags & LIBF_DELEXP) << stub;
        open(stub);
        EXPECT_FALSE(library->lib_Flags & LIBF_DELEXP) << stub;
        exec()->CloseLibrary(library);
        exec()->CloseLibrary(library);
        // Both opens are closed by now. Had the mark survived, the last close would have expunged
        // the library; still being loaded shows that the request itself was dropped, and unload
        // then finds a count of 0.
        EXPECT_TRUE(testing_hooks::library_loaded(std::string(stub) + ".zbplug")) << stub;
        unload(library);
    }
}

TEST_F(LibraryFrame, OpenInFamiliesAAndCKeepsAPendingExpunge)
{
    for (const char *stub : {"ZB_STUBA", "ZB_STUBC"}) {
        Library *library = open(stub);
        ASSERT_NE(library, nullptr) << stub;
        exec()->RemLibrary(library);
        open(stub);
        EXPECT_TRUE(library->lib_Flags & LIBF_DELEXP) << stub;
        // The mark is still set, yet unload works: these families do not expunge at the last
        // close, so its RemLibrary finds the library still there.
        unload(library);
    }
}

struct VersionCase {
    const char *stub;
    uint32_t version;
    bool opens;
};

class VersionRequest : public LibraryFrame, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionRequest, RefusesOnlyWhereTheFamilyTestsIt)
{
    const VersionCase &c = GetParam();
    Library *library = open(c.stub, c.version);
    EXPECT_EQ(library != nullptr, c.opens);
    // A refused open still created the library; find it to unload it.
    Library *any = library ? library : open(c.stub, 0);
    ASSERT_NE(any, nullptr);
    // After a refusal the library has only the open made with version 0, which unload closes
    // before expunging.
    unload(any);
}

// Families that test the version have a row on each side of their limit: ZB_STUBA opens at 51 and
// refuses 52, ZB_STUBC opens at 1 and refuses 2. ZB_STUBB, ZB_STUBBP and ZB_STUBD ignore the
// request and open even at 500.
INSTANTIATE_TEST_SUITE_P(Families, VersionRequest,
                         ::testing::Values(VersionCase{"ZB_STUBA", 51, true}, VersionCase{"ZB_STUBA", 52, false},
                                           VersionCase{"ZB_STUBA52", 52, true}, VersionCase{"ZB_STUBA52", 53, false},
                                           VersionCase{"ZB_STUBC", 1, true}, VersionCase{"ZB_STUBC", 2, false},
                                           VersionCase{"ZB_STUBB", 500, true}, VersionCase{"ZB_STUBBP", 500, true},
                                           VersionCase{"ZB_STUBD", 500, true}),
                         [](const auto &info) {
                             // A stub can appear in two rows, so the version is added to keep the
                             // test names unique.
                             return std::string(info.param.stub) + "_v" + std::to_string(info.param.version);
                         });

TEST_F(LibraryFrame, InitialisationFillsTheNode)
{
    Library *library = open("ZB_STUBB");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->lib_Node.ln_Type, NT_LIBRARY);
    EXPECT_EQ(library->lib_Node.ln_Pri, 0);
    EXPECT_STREQ(library->lib_Node.ln_Name, "ZB_STUBB.zbplug");
    // The pending-expunge flag is masked out; any other additional flag fails the comparison.
    EXPECT_EQ(library->lib_Flags & ~LIBF_DELEXP, LIBF_CHANGED | LIBF_SUMUSED);
    EXPECT_EQ(library->lib_Version, 1);
    EXPECT_EQ(library->lib_Revision, 1);
    EXPECT_STREQ(library->lib_IdString, "ZB_STUBB.zbplug 1.1 (17.12.2026)\r\n");
    unload(library);
}

// Separates two ways of answering. ZB_STUBA returns the count from before the change, so going
// from 0 to 1 and back gives 0 then 1; the other rows return the new count, 1 then 0.
struct CountCase {
    const char *stub;
    uint32_t manager_obtain;   // what libObtain returns at count 0
    uint32_t manager_release;  // what libRelease then returns
    bool main_counts;          // ZBPlug_Obtain/Release are the manager's
};

class ReferenceCounts : public LibraryFrame, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ReferenceCounts, ManagerAndMainInterfaces)
{
    const CountCase &c = GetParam();
    Library *library = open(c.stub);
    ASSERT_NE(library, nullptr);

    auto *manager = reinterpret_cast<LibraryManagerInterface *>(exec()->GetInterface(library, "__library", 1, nullptr));
    ASSERT_NE(manager, nullptr);
    auto *iface = reinterpret_cast<Interface *>(manager);
    uint32_t start = manager->Data.RefCount;  // GetInterface obtained it once
    ASSERT_EQ(start, 1u);
    // The count is forced to 0 to give the expected answers a known start. It must be put back
    // before DropInterface, which gives up the reference GetInterface took.
    manager->Data.RefCount = 0;
    EXPECT_EQ(manager->Obtain(iface), c.manager_obtain);
    EXPECT_EQ(manager->Data.RefCount, 1u);
    EXPECT_EQ(manager->Release(iface), c.manager_release);
    EXPECT_EQ(manager->Data.RefCount, 0u);
    manager->Data.RefCount = start;
    exec()->DropInterface(iface);

    auto *plug = reinterpret_cast<ZBPlugIFace *>(exec()->GetInterface(library, "main", 1, nullptr));
    ASSERT_NE(plug, nullptr);
    // Read rather than taken as 1, because where Obtain does not count, the one made by
    // GetInterface need not raise it. The checks below are relative to this value.
    uint32_t before = plug->Data.RefCount;
    uint32_t obtained = plug->Obtain(reinterpret_cast<Interface *>(plug));
    if (c.main_counts) {
        EXPECT_EQ(obtained, before + 1);
        EXPECT_EQ(plug->Release(reinterpret_cast<Interface *>(plug)), before);
    } else {
        // Here both calls answer 0 and leave the count alone, so a reference taken this way does
        // not show in RefCount.
        EXPECT_EQ(obtained, 0u);
        EXPECT_EQ(plug->Release(reinterpret_cast<Interface *>(plug)), 0u);
        EXPECT_EQ(plug->Data.RefCount, before);
    }
    EXPECT_EQ(plug->Expunge, nullptr);
    EXPECT_EQ(plug->Clone, nullptr);
    exec()->DropInterface(reinterpret_cast<Interface *>(plug));
    // Both interfaces have been dropped by this point, before the library they came from is
    // removed.
    unload(library);
}

INSTANTIATE_TEST_SUITE_P(Families, ReferenceCounts,
                         ::testing::Values(CountCase{"ZB_STUBA", 0, 1, false}, CountCase{"ZB_STUBB", 1, 0, true},
                                           CountCase{"ZB_STUBBP", 1, 0, true}, CountCase{"ZB_STUBC", 1, 0, false},
                                           CountCase{"ZB_STUBD", 1, 0, true}),
                         [](const auto &info) { return std::string(info.param.stub); });

struct BindingCase {
    const char *stub;
    const char *missing;  // the library taken away
    bool initialises;
    // The loops stop only at the null entry, so four slots hold at most three names.
    const char *bound[4];  // libraries the family binds (NULL-ended)
};

class Binding : public LibraryFrame, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(Binding, InitialisationWithALibraryMissing)
{
    const BindingCase &c = GetParam();
    // Others may hold these libraries too, so counts are compared with this baseline and not with
    // fixed numbers. Entries run parallel to c.bound.
    uint16_t before[4] = {};
    for (int i = 0; c.bound[i]; ++i)
        before[i] = open_count(c.bound[i]);

    if (c.missing)
        testing_hooks::set_library_missing(c.missing, true);
    Library *library = open(c.stub);
    EXPECT_EQ(library != nullptr, c.initialises);
    // A failed initialisation must also unload the file, not just return null.
    EXPECT_EQ(testing_hooks::library_loaded(std::string(c.stub) + ".zbplug"), c.initialises);
    // Ended right after the open, before any count is read, because open_count opens libraries
    // itself.
    testing_hooks::set_library_missing(c.missing ? c.missing : "", false);

    if (library) {
        for (int i = 0; c.bound[i]; ++i) {
            // Exactly one more than before: the stub holds each library once.
            EXPECT_EQ(open_count(c.bound[i]), before[i] + 1) << c.bound[i] << " is bound while loaded";
        }
        unload(library);
    }
    // Outside the branch above, so it covers failed initialisations too. When ZB_STUBB lacks
    // newlib.library, dos.library and utility.library must be back at their first counts.
    for (int i = 0; c.bound[i]; ++i)
        EXPECT_EQ(open_count(c.bound[i]), before[i]) << c.bound[i] << " is released";
}

// The rows separate required from optional libraries: ZB_STUBC binds datatypes.library when
// present and still initialises without it, whereas ZB_STUBA52 fails without faad.library.
INSTANTIATE_TEST_SUITE_P(
    Families, Binding,
    ::testing::Values(
        BindingCase{"ZB_STUBB", nullptr, true, {"dos.library", "utility.library", "newlib.library", nullptr}},
        BindingCase{"ZB_STUBB", "newlib.library", false, {"dos.library", "utility.library", nullptr}},
        BindingCase{"ZB_STUBB", "dos.library", false, {"utility.library", "newlib.library", nullptr}},
        BindingCase{"ZB_STUBB", "asyncio.library", true, {"dos.library", "utility.library", "newlib.library", nullptr}},
        BindingCase{"ZB_STUBBP", "utility.library", false, {"dos.library", "newlib.library", nullptr}},
        BindingCase{"ZB_STUBD", nullptr, true, {"dos.library", "utility.library", nullptr}},
        BindingCase{"ZB_STUBD", "utility.library", false, {"dos.library", nullptr}},
        BindingCase{"ZB_STUBC", "datatypes.library", true, {nullptr}},
        BindingCase{"ZB_STUBC", nullptr, true, {"datatypes.library", nullptr}},
        BindingCase{"ZB_STUBA52", nullptr, true, {"faad.library", nullptr}},
        BindingCase{"ZB_STUBA52", "faad.library", false, {nullptr}},
        BindingCase{"ZB_STUBA", "dos.library", true, {nullptr}}),
    [](const auto &info) {
        // GoogleTest names allow only letters, digits and underscores, so the dots are replaced:
        // ZB_STUBB_without_newlib_library.
        std::string name =
            std::string(info.param.stub) + "_without_" + (info.param.missing ? info.param.missing : "nothing");
        for (char &ch : name)
            if (ch == '.')
                ch = '_';
        return name;
    });

TEST_F(LibraryFrame, FailedAllocationsLeaveNothingBehind)
{
    size_t before = testing_hooks::outstanding_allocations();
    // Fails the first allocation, then the second, up to the fourth, so that each round stops the
    // open at a different depth. The open may succeed or not; either way the number outstanding
    // must return to where it began.
    for (size_t nth = 1; nth <= 4; ++nth) {
        testing_hooks::fail_allocation(nth);
        Library *library = open("ZB_STUBB");
        // Switched off before unload, so that an injected failure cannot strike during the
        // clean-up.
        testing_hooks::fail_allocation(0);
        if (library)
            unload(library);
        EXPECT_EQ(testing_hooks::outstanding_allocations(), before) << "allocation " << nth << " failed";
    }
}

}  // namespace
