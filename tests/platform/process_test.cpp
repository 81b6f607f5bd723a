// Module segments and processes, with the probe module: private copies per
// load, RunCommand's result, and a process's life from start to death
// message, repeated under a watchdog.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "probe_message.h"
#include "support/test_paths.h"
#include "support/watchdog.h"

namespace {

namespace hooks = zb::platform::testing;

ExecIFace *exec() { return zb::platform::exec(); }

class Processes : public ::testing::Test {
protected:
    void SetUp() override
    {
        library_ = exec()->OpenLibrary("dos.library", 52);
        dos = reinterpret_cast<DOSIFace *>(exec()->GetInterface(library_, "main", 1, nullptr));
        allocations_ = hooks::outstanding_allocations();
        reply_port_ =
            static_cast<MsgPort *>(exec()->AllocSysObjectTags(ASOT_PORT, ASOPORT_Signal, uintptr_t{1}, TAG_DONE));
    }
    void TearDown() override
    {
        exec()->FreeSysObject(ASOT_PORT, reply_port_);
        exec()->SetSignal(0, ~0u);
        hooks::reset();
        EXPECT_EQ(hooks::outstanding_allocations(), allocations_);
        EXPECT_EQ(hooks::module_copies(), 0u);
        EXPECT_EQ(hooks::live_processes(), 0u);
        exec()->DropInterface(reinterpret_cast<Interface *>(dos));
        exec()->CloseLibrary(library_);
    }

    Task *start(ProbeMessage &probe, void *seg_list, uint32_t stack_size)
    {
        probe = ProbeMessage{};
        probe.death.dm_Msg.mn_ReplyPort = reply_port_;
        probe.death.dm_Msg.mn_Length = sizeof probe;
        return dos->CreateNewProcTags(NP_Name, reinterpret_cast<uintptr_t>("probe"), NP_Seglist,
                                      reinterpret_cast<uintptr_t>(seg_list), NP_FreeSeglist, uintptr_t{1},
                                      stack_size ? uint32_t{NP_StackSize} : uint32_t{TAG_IGNORE}, uintptr_t{stack_size},
                                      NP_NotifyOnDeathMessage, reinterpret_cast<uintptr_t>(&probe), TAG_DONE);
    }

    DOSIFace *dos = nullptr;
    MsgPort *reply_port_ = nullptr;

private:
    Library *library_ = nullptr;
    size_t allocations_ = 0;
};

TEST_F(Processes, EveryLoadIsAPrivateCopyWithItsOwnGlobals)
{
    void *first = dos->LoadSeg(ZB_PROBE_MODULE);
    void *second = dos->LoadSeg(ZB_PROBE_MODULE);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(hooks::module_copies(), 2u);
    intptr_t a = dos->RunCommand(first, 4096, "count", 5);
    intptr_t b = dos->RunCommand(second, 4096, "count", 5);
    ASSERT_NE(a, b) << "the copies share globals";
    EXPECT_EQ(*reinterpret_cast<int *>(a), 1);
    EXPECT_EQ(*reinterpret_cast<int *>(b), 1);
    EXPECT_EQ(*reinterpret_cast<int *>(dos->RunCommand(first, 4096, "count", 5)), 2);
    dos->UnLoadSeg(first);
    dos->UnLoadSeg(second);
    dos->UnLoadSeg(nullptr);
    EXPECT_EQ(dos->LoadSeg("/nowhere/probe.bin"), nullptr);
}

// Fault: copies were made as files under TMPDIR with names known in advance
// (another account could plant a link there) and were left behind when the
// process was killed. Now no file is made at all.
TEST_F(Processes, CopiesLeaveNoFileWhereverTheProcessEnds)
{
    namespace fs = std::filesystem;
    std::string tmpdir = zb::test::scratch_dir();
    const char *saved = getenv("TMPDIR");
    std::string saved_tmpdir = saved ? saved : "";
    setenv("TMPDIR", tmpdir.c_str(), 1);

    void *first = dos->LoadSeg(ZB_PROBE_MODULE);
    void *second = dos->LoadSeg(ZB_PROBE_MODULE);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(fs::is_empty(tmpdir)) << "while loaded";
    intptr_t a = dos->RunCommand(first, 4096, "count", 5);
    intptr_t b = dos->RunCommand(second, 4096, "count", 5);
    EXPECT_NE(a, b) << "the copies share globals";
    dos->UnLoadSeg(first);
    dos->UnLoadSeg(second);
    // A new copy may reuse a former copy's name: its globals are fresh all the same.
    void *again = dos->LoadSeg(ZB_PROBE_MODULE);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*reinterpret_cast<int *>(dos->RunCommand(again, 4096, "count", 5)), 1);
    dos->UnLoadSeg(again);

    EXPECT_EXIT(
        {
            dos->LoadSeg(ZB_PROBE_MODULE);
            dos->LoadSeg(ZB_PROBE_MODULE);
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(fs::is_empty(tmpdir)) << "after a SIGKILL";

    if (saved)
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// A module may stay loaded after its unload, under the name its copy had:
// the next copy, which may get that name, has globals of its own all the same.
TEST_F(Processes, ModuleThatStaysLoadedSharesNothingWithTheNextCopy)
{
    for (int load = 0; load < 3; ++load) {
        void *seg_list = dos->LoadSeg(ZB_KEPT_PROBE_MODULE);
        ASSERT_NE(seg_list, nullptr);
        EXPECT_EQ(*reinterpret_cast<int *>(dos->RunCommand(seg_list, 4096, "count", 5)), 1) << "load " << load;
        dos->UnLoadSeg(seg_list);
    }
}

// The sizes of this process's module copies named `name`.
std::vector<uintmax_t> copy_sizes(const std::string &name)
{
    namespace fs = std::filesystem;
    std::vector<uintmax_t> sizes;
    for (const fs::directory_entry &fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        fs::path target = fs::read_symlink(fd.path(), error);
        if (!error && target.string().rfind("/memfd:" + name + " ", 0) == 0)
            sizes.push_back(fs::file_size(fd.path(), error));
    }
    return sizes;
}

// Fault: a module file padded with a hole passed the check and was copied
// whole into memory for every load (+2 GiB each for a hole of 2 GiB).
TEST_F(Processes, ModulePaddedWithAHoleIsCopiedUpToItsImage)
{
    namespace fs = std::filesystem;
    std::string padded = zb::test::scratch_dir() + "/padded.bin";
    fs::copy_file(ZB_PROBE_MODULE, padded);
    uintmax_t image = fs::file_size(padded);
    fs::resize_file(padded, uintmax_t{256} << 20);  // a sparse file: it costs no disk
    void *first = dos->LoadSeg(padded.c_str());
    void *second = dos->LoadSeg(padded.c_str());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(copy_sizes("padded.bin"), std::vector<uintmax_t>(2, image));
    EXPECT_EQ(*reinterpret_cast<int *>(dos->RunCommand(first, 4096, "count", 5)), 1);
    EXPECT_EQ(*reinterpret_cast<int *>(dos->RunCommand(second, 4096, "count", 5)), 1);
    dos->UnLoadSeg(first);
    dos->UnLoadSeg(second);
}

// A module that cannot be loaded is named by its path on disk, the folder
// as spelled there, with the reason.
TEST_F(Processes, FailedLoadsNameThePathOnDisk)
{
    namespace fs = std::filesystem;
    std::string root = zb::test::scratch_dir();
    fs::create_directories(root + "/Plugins/data");
    std::ofstream(root + "/Plugins/data/text.bin") << "not a module";
    fs::copy_file(ZB_PROBE_MODULE, root + "/Plugins/data/cut.bin");
    fs::resize_file(root + "/Plugins/data/cut.bin", 4096);
    // Fault: a device was copied before it was checked, without end.
    fs::create_symlink("/dev/zero", root + "/Plugins/data/zero.bin");
    std::string saved_progdir = zb::platform::progdir();
    zb::platform::set_progdir(root);
    hooks::capture_debug_output(true);
    const struct {
        const char *name;
        std::string line;
    } cases[] = {
        {"PROGDIR:plugins/data/missing.bin", root + "/Plugins/data/missing.bin: no such file"},
        {"PROGDIR:plugins/nowhere/missing.bin", root + "/Plugins/nowhere/missing.bin: no such file"},
        {"PROGDIR:plugins/DATA/text.bin", root + "/Plugins/data/text.bin: too short for an ELF header"},
        {"PROGDIR:plugins/data/cut.bin", root + "/Plugins/data/cut.bin: cut short: a segment runs past the end"},
        {"PROGDIR:plugins/data/zero.bin", root + "/Plugins/data/zero.bin: not a regular file"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dos->LoadSeg(c.name), nullptr) << c.name;
        EXPECT_EQ(hooks::take_debug_output(), "cannot load the engine module " + c.line + "\n") << c.name;
    }
    hooks::capture_debug_output(false);
    zb::platform::set_progdir(saved_progdir);
}

TEST_F(Processes, ProcessEndsWithItsCodeAfterItsCopyIsGone)
{
    zb::test::Watchdog watchdog(60, "a probe process");
    ProbeMessage probe;
    void *seg_list = dos->LoadSeg(ZB_PROBE_MODULE);
    Task *process = start(probe, seg_list, 0x100000);
    ASSERT_NE(process, nullptr);
    // Fault: a start that worked left IoErr at "no free store".
    EXPECT_EQ(dos->IoErr(), 0) << "a success clears IoErr";
    probe.exit_code = 7;
    exec()->PutMsg(dos->ProcessPort(process), &probe.death.dm_Msg);

    // First the reply, then the same message as the end notice.
    EXPECT_EQ(exec()->WaitPort(reply_port_), &probe.death.dm_Msg);
    exec()->GetMsg(reply_port_);
    EXPECT_EQ(probe.death.dm_Msg.mn_Node.ln_Type, NT_REPLYMSG);
    EXPECT_GE(probe.stack_size, 0x100000u);
    EXPECT_LT(probe.stack_size, 0x200000u) << "the requested stack, not the default";
    exec()->Signal(process, kProbeEndSignal);
    exec()->WaitPort(reply_port_);
    exec()->GetMsg(reply_port_);
    EXPECT_EQ(probe.death.dm_Msg.mn_Node.ln_Type, NT_MESSAGE);
    EXPECT_EQ(probe.death.dm_ReturnCode, 7);
    EXPECT_EQ(probe.death.dm_Result2, ERROR_OBJECT_NOT_FOUND);
    EXPECT_EQ(hooks::module_copies(), 0u) << "the copy is unloaded before the end notice";
    EXPECT_EQ(hooks::live_processes(), 0u);
    exec()->Signal(process, 0xFFFF0000);  // the process has gone: nothing happens
}

// A process that ends before it takes its start message (here: it finds no
// dos.library), the way the bridges meet it: the creator asks for the port
// and puts the message there, maybe after the end notice has come. Its
// process pointer stays good until it has taken the notice, the message
// put to the ended process's port is not queued there, and the notice
// comes back once.
// Fault: the ended process's task and port were freed at once, so asking
// for the port read freed memory and the message went to a freed port.
TEST_F(Processes, ProcessThatEndsBeforeItsStartMessageLeavesItsCreatorAGoodPointer)
{
    zb::test::Watchdog watchdog(60, "a probe process without dos.library");
    for (bool notice_first : {true, false}) {
        SCOPED_TRACE(notice_first ? "the end notice came before the put" : "put while the process may run");
        for (int round = 0; round < 20; ++round) {
            hooks::set_library_missing("dos.library", true);
            ProbeMessage probe;
            Task *process = start(probe, dos->LoadSeg(ZB_PROBE_MODULE), 0);
            ASSERT_NE(process, nullptr);
            if (notice_first)
                exec()->WaitPort(reply_port_);
            exec()->PutMsg(dos->ProcessPort(process), &probe.death.dm_Msg);
            exec()->Signal(process, kProbeEndSignal);
            exec()->WaitPort(reply_port_);
            ASSERT_EQ(exec()->GetMsg(reply_port_), &probe.death.dm_Msg);
            EXPECT_EQ(probe.death.dm_Msg.mn_Node.ln_Type, NT_MESSAGE) << "the end notice, not a reply";
            EXPECT_EQ(probe.death.dm_ReturnCode, kProbeNoDos);
            EXPECT_EQ(exec()->GetMsg(reply_port_), nullptr) << "the notice comes once";
            hooks::set_library_missing("dos.library", false);
        }
    }
}

TEST_F(Processes, ProcessStartsInItsCreatorsCurrentDirectory)
{
    zb::test::Watchdog watchdog(60, "a probe process");
    std::string folder = zb::test::scratch_dir();
    std::ofstream(folder + "/marker.txt") << "x";
    DosLock *lock = dos->Lock(folder.c_str(), SHARED_LOCK);
    DosLock *before = dos->CurrentDir(lock);
    ProbeMessage probe;
    Task *process = start(probe, dos->LoadSeg(ZB_PROBE_MODULE), 0);
    dos->CurrentDir(before);
    dos->UnLock(lock);
    ASSERT_NE(process, nullptr);
    exec()->PutMsg(dos->ProcessPort(process), &probe.death.dm_Msg);
    exec()->WaitPort(reply_port_);
    exec()->GetMsg(reply_port_);
    exec()->Signal(process, kProbeEndSignal);
    exec()->WaitPort(reply_port_);
    exec()->GetMsg(reply_port_);
    EXPECT_EQ(probe.sees_marker, 1);
}

TEST_F(Processes, NoProcessWithoutASegmentListOrMemory)
{
    ProbeMessage probe;
    EXPECT_EQ(start(probe, nullptr, 0), nullptr);
    EXPECT_EQ(dos->IoErr(), ERROR_OBJECT_NOT_FOUND);
    void *seg_list = dos->LoadSeg(ZB_PROBE_MODULE);
    hooks::fail_allocation(1);
    EXPECT_EQ(start(probe, seg_list, 0), nullptr);
    EXPECT_EQ(dos->IoErr(), ERROR_NO_FREE_STORE);
    EXPECT_EQ(hooks::module_copies(), 1u) << "the segment list stays the caller's";
    dos->UnLoadSeg(seg_list);
}

TEST_F(Processes, ManyProcessesAtOnce)
{
    zb::test::Watchdog watchdog(120, "many probe processes");
    constexpr int kRounds = 20, kAtOnce = 8;
    for (int round = 0; round < kRounds; ++round) {
        ProbeMessage probes[kAtOnce];
        Task *processes[kAtOnce];
        for (int i = 0; i < kAtOnce; ++i) {
            Task *process = processes[i] = start(probes[i], dos->LoadSeg(ZB_PROBE_MODULE), 0);
            ASSERT_NE(process, nullptr);
            probes[i].exit_code = i;
            exec()->PutMsg(dos->ProcessPort(process), &probes[i].death.dm_Msg);
        }
        int ended = 0;
        while (ended < kAtOnce) {
            exec()->WaitPort(reply_port_);
            auto *probe = reinterpret_cast<ProbeMessage *>(exec()->GetMsg(reply_port_));
            if (probe->death.dm_Msg.mn_Node.ln_Type == NT_MESSAGE) {
                EXPECT_EQ(probe->death.dm_ReturnCode, probe - probes);
                ++ended;
            } else {
                exec()->Signal(processes[probe - probes], kProbeEndSignal);
            }
        }
    }
}

}  // namespace
