/*
 * Exercises the DOS interface against real host files: opening, seeking, buffered reads, locks,
 * current directories and the splitting of paths. The fixture builds a scratch tree holding one
 * ten-byte file and points PROGDIR: at it, so the expected sizes and offsets follow from the bytes
 * "0123456789". Names go through Open or Lock, and the handle that comes back is read, examined or
 * turned into an absolute name. The program folder and the current directory outlive a single
 * call, so whatever changes them puts the old value back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/dos.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_paths.h"

namespace {

namespace hooks = zb::platform::testing;

class Dos : public ::testing::Test {
protected:
    void SetUp() override
    {
        ExecIFace *exec = zb::platform::exec();
        library_ = exec->OpenLibrary("dos.library", 52);
        ASSERT_NE(library_, nullptr);
        dos = reinterpret_cast<DOSIFace *>(exec->GetInterface(library_, "main", 1, nullptr));
        root_ = zb::test::scratch_dir();
        std::filesystem::create_directories(root_ + "/Plugins/data");
        // The temporary stream closes at the end of this statement, so the ten bytes are on disk
        // before a test opens the file. The mixed-case name gives the case-folding tests something
        // to differ from.
        std::ofstream(root_ + "/Plugins/data/Module.BIN", std::ios::binary) << "0123456789";
        // Read before the folder is replaced, because TearDown needs the earlier value to undo the
        // change for later tests.
        saved_progdir_ = zb::platform::progdir();
        zb::platform::set_progdir(root_);
    }
    void TearDown() override
    {
        hooks::reset();
        zb::platform::set_progdir(saved_progdir_);
        ExecIFace *exec = zb::platform::exec();
        // The interface came from the library, so it is dropped before the library is closed.
        exec->DropInterface(reinterpret_cast<Interface *>(dos));
        exec->CloseLibrary(library_);
    }

    DOSIFace *dos = nullptr;
    std::string root_;

private:
    Library *library_ = nullptr;
    std::string saved_progdir_;
};

TEST_F(Dos, ProgdirAndComponentsIgnoreCase)
{
    // The first spelling matches the disk; the other two differ in the folders, the file name and
    // finally the volume name itself.
    for (const char *name :
         {"PROGDIR:Plugins/data/Module.BIN", "PROGDIR:plugins/data/module.bin", "progdir:PLUGINS/DATA/MODULE.bin"}) {
        DosFile *file = dos->Open(name, MODE_OLDFILE);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(dos->GetFileSize(file), 10);
        dos->Close(file);
    }
    EXPECT_EQ(dos->Open("PROGDIR:Plugins/data/missing.bin", MODE_OLDFILE), nullptr);
    EXPECT_EQ(dos->IoErr(), ERROR_OBJECT_NOT_FOUND);
    EXPECT_EQ(dos->Open("PROGDIR:Plugins/data", MODE_OLDFILE), nullptr) << "a folder is not a file";
}

TEST_F(Dos, ReadSeekAndPosition)
{
    DosFile *file = dos->Open("PROGDIR:Plugins/data/Module.BIN", MODE_OLDFILE);
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(dos->Read(file, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(dos->GetFilePosition(file), 4);
    // Two bytes before the end is offset 8, so the next read of 16 gets just "89" and leaves the
    // position at 10.
    EXPECT_EQ(dos->ChangeFilePosition(file, -2, OFFSET_END), DOSTRUE);
    EXPECT_EQ(dos->Read(file, buffer, 16), 2) << "a read past the end returns what is there";
    EXPECT_EQ(dos->Read(file, buffer, 16), 0);
    // The file has 10 bytes, so offset 10 is its end and 11 lies outside it. The refused seek must
    // leave the position from the previous read.
    EXPECT_EQ(dos->ChangeFilePosition(file, 11, OFFSET_BEGINNING), DOSFALSE) << "beyond the end";
    EXPECT_EQ(dos->GetFilePosition(file), 10) << "a failed seek stays where it was";
    EXPECT_EQ(dos->ChangeFilePosition(file, -1, OFFSET_BEGINNING), DOSFALSE);

    // The position is at the end, where an ordinary read returns 0. The -1 therefore comes from
    // the injected failure and shows that callers can tell an error from the end of the file.
    hooks::fail_file_operation(hooks::FileOp::Read, 1);
    EXPECT_EQ(dos->Read(file, buffer, 1), -1);
    dos->Close(file);
}

TEST_F(Dos, BufferedReadsWholeBlocks)
{
    DosFile *file = dos->FOpen("PROGDIR:Plugins/data/Module.BIN", MODE_OLDFILE, 4);
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    // FRead counts blocks, not bytes: one block of 3 returns 1. The position afterwards is the 3
    // bytes handed over, whatever the buffer has fetched ahead.
    EXPECT_EQ(dos->FRead(file, buffer, 3, 1), 1u);
    EXPECT_EQ(dos->GetFilePosition(file), 3);
    EXPECT_EQ(dos->FRead(file, buffer, 3, 5), 2u) << "7 bytes left hold two whole blocks";
    EXPECT_EQ(std::string(buffer, 6), "345678");
    dos->FClose(file);
}

TEST_F(Dos, CurrentDirectoryBelongsToTheTask)
{
    // Locked with the wrong case on purpose: the name examined below must be the one on disk,
    // "data", not the one asked for.
    DosLock *folder = dos->Lock("PROGDIR:plugins/DATA", SHARED_LOCK);
    ASSERT_NE(folder, nullptr);
    ExamineData data{};
    ASSERT_EQ(dos->ExamineLock(folder, &data), DOSTRUE);
    EXPECT_EQ(data.Type, static_cast<uint32_t>(EXAMINE_DIRECTORY));
    EXPECT_STREQ(data.Name, "data");

    DosLock *old = dos->CurrentDir(folder);
    DosFile *here = dos->Open("module.bin", MODE_OLDFILE);
    EXPECT_NE(here, nullptr) << "relative to the task's current directory";
    dos->Close(here);

    // Starts as true so that the check fails if the thread does not store its result. The join
    // comes before the value is read, since the thread writes it by reference.
    bool other_found = true;
    std::thread other([&] {
        DosFile *file = dos->Open("module.bin", MODE_OLDFILE);
        other_found = file != nullptr;
        dos->Close(file);
    });
    other.join();
    EXPECT_FALSE(other_found) << "another task keeps its own current directory";
    // Putting the old directory back returns the lock that was current. This has to precede
    // UnLock, or the task would keep a released lock as its current directory.
    EXPECT_EQ(dos->CurrentDir(old), folder);
    dos->UnLock(folder);
}

TEST_F(Dos, OpenFromLockConsumesTheLock)
{
    DosLock *lock = dos->Lock("PROGDIR:Plugins/data/module.bin", SHARED_LOCK);
    ASSERT_NE(lock, nullptr);
    // On success the file takes over the lock, so Close ends both and no UnLock follows; one would
    // release the lock a second time.
    DosFile *file = dos->OpenFromLock(lock);
    ASSERT_NE(file, nullptr);
    char c = 0;
    EXPECT_EQ(dos->Read(file, &c, 1), 1);
    EXPECT_EQ(c, '0');
    dos->Close(file);
}

// Fault: a ':' anywhere was taken for a volume's end, so the platform
// refused `Art: song.wav` and cut `Disc 1: Live/song.wav` at the ':'. A
// volume is read only in a name that begins with neither "/" nor "./", and
// only before its first '/'; the folder part, the file part and where the
// name leads all follow that one rule.
TEST_F(Dos, PathFilePartsAndResolutionFollowOneRuleOfVolumes)
{
    namespace fs = std::filesystem;
    // These names exist literally on disk, colons included. That lets a row tell a name read as a
    // file from the same name read as a volume.
    for (const char *file : {"Art: song.wav", "PROGDIR:tone.wav", "Disc 1: Live/Art: song.wav", "Live/b:c"}) {
        fs::create_directories(fs::path(root_ + "/" + file).parent_path());
        std::ofstream(root_ + "/" + file) << "x";
    }
    DosLock *root = dos->Lock(root_.c_str(), SHARED_LOCK);
    ASSERT_NE(root, nullptr);
    DosLock *old = dos->CurrentDir(root);  // PROGDIR: and the current folder are one

    // "PROGDIR:tone.wav" is looked up as tone.wav in the root, which does not exist, while
    // "./PROGDIR:tone.wav" finds the file with the colon in its name. "Disc 1: Live/Art: song.wav"
    // splits at the slash, yet leads nowhere because "Disc 1" is read as a volume. An empty
    // leads_to means the root itself.
    struct Case {
        std::string path, folder, file;
        std::string leads_to;  // under the root; "-" where nothing is found
    } const cases[] = {
        {"PROGDIR:Plugins/data/Module.BIN", "PROGDIR:Plugins/data", "Module.BIN", "/Plugins/data/Module.BIN"},
        {"PROGDIR:ZB_BS.bin", "PROGDIR:", "ZB_BS.bin", "-"},
        {"PROGDIR:", "PROGDIR:", "", ""},
        {"PROGDIR:tone.wav", "PROGDIR:", "tone.wav", "-"},
        {"./PROGDIR:tone.wav", ".", "PROGDIR:tone.wav", "/PROGDIR:tone.wav"},
        {"Art: song.wav", "Art:", " song.wav", "-"},
        {"./Art: song.wav", ".", "Art: song.wav", "/Art: song.wav"},
        {"Disc 1: Live/Art: song.wav", "Disc 1: Live", "Art: song.wav", "-"},
        {"./Disc 1: Live/Art: song.wav", "./Disc 1: Live", "Art: song.wav", "/Disc 1: Live/Art: song.wav"},
        {root_ + "/Disc 1: Live/Art: song.wav", root_ + "/Disc 1: Live", "Art: song.wav",
         "/Disc 1: Live/Art: song.wav"},
        {"Live/b:c", "Live", "b:c", "/Live/b:c"},
        {"song.mod", "", "song.mod", "-"},
        {"/music/song.mod", "/music", "song.mod", "-"},
        {"/song.mod", "/", "song.mod", "-"},
        {"dir/", "dir", "", "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(dos->FilePart(c.path.c_str()), c.file.c_str());
        // PathPart returns a pointer into the string it was given, so the folder is the range from
        // the start of the path to that pointer.
        EXPECT_EQ(std::string(c.path.c_str(), dos->PathPart(c.path.c_str())), c.folder);
        DosLock *lock = dos->Lock(c.path.c_str(), SHARED_LOCK);
        // Preset to the table's mark for "not found": when Lock fails the buffer stays as it is,
        // and one comparison below serves both outcomes.
        char name[1024] = "-";
        if (lock)
            EXPECT_EQ(dos->NameFromLock(lock, name, sizeof name), DOSTRUE);
        else
            EXPECT_EQ(dos->IoErr(), ERROR_OBJECT_NOT_FOUND);
        EXPECT_EQ(name, c.leads_to == "-" ? c.leads_to : root_ + c.leads_to) << "absolute, as found on disk";
        dos->UnLock(lock);
    }
    EXPECT_EQ(dos->CurrentDir(old), root);
    dos->UnLock(root);
}

// A player's folder given relative to the current folder is that folder
// for good: the names made from it are absolute, and none reads as a volume.
TEST_F(Dos, ARelativeProgdirIsTakenFromTheCurrentFolder)
{
    // The colon matters: read as a DOS name, "Apps: zb" would mean a volume called Apps. Made
    // absolute, it begins with "/" and the colon is an ordinary character.
    std::filesystem::create_directories(root_ + "/Apps: zb");
    zb::test::CurrentFolder here(root_);
    zb::platform::set_progdir("Apps: zb");
    EXPECT_EQ(zb::platform::progdir(), root_ + "/Apps: zb");
    DosLock *lock = dos->Lock("PROGDIR:", SHARED_LOCK);
    ASSERT_NE(lock, nullptr);
    char name[1024];
    ASSERT_EQ(dos->NameFromLock(lock, name, sizeof name), DOSTRUE);
    EXPECT_EQ(name, root_ + "/Apps: zb");
    dos->UnLock(lock);
}

}  // namespace
