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
        std::ofstream(root_ + "/Plugins/data/Module.BIN", std::ios::binary) << "0123456789";
        saved_progdir_ = zb::platform::progdir();
        zb::platform::set_progdir(root_);
    }
    void TearDown() override
    {
        hooks::reset();
        zb::platform::set_progdir(saved_progdir_);
        ExecIFace *exec = zb::platform::exec();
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
    EXPECT_EQ(dos->ChangeFilePosition(file, -2, OFFSET_END), DOSTRUE);
    EXPECT_EQ(dos->Read(file, buffer, 16), 2) << "a read past the end returns what is there";
    EXPECT_EQ(dos->Read(file, buffer, 16), 0);
    EXPECT_EQ(dos->ChangeFilePosition(file, 11, OFFSET_BEGINNING), DOSFALSE) << "beyond the end";
    EXPECT_EQ(dos->GetFilePosition(file), 10) << "a failed seek stays where it was";
    EXPECT_EQ(dos->ChangeFilePosition(file, -1, OFFSET_BEGINNING), DOSFALSE);

    hooks::fail_file_operation(hooks::FileOp::Read, 1);
    EXPECT_EQ(dos->Read(file, buffer, 1), -1);
    dos->Close(file);
}

TEST_F(Dos, BufferedReadsWholeBlocks)
{
    DosFile *file = dos->FOpen("PROGDIR:Plugins/data/Module.BIN", MODE_OLDFILE, 4);
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(dos->FRead(file, buffer, 3, 1), 1u);
    EXPECT_EQ(dos->GetFilePosition(file), 3);
    EXPECT_EQ(dos->FRead(file, buffer, 3, 5), 2u) << "7 bytes left hold two whole blocks";
    EXPECT_EQ(std::string(buffer, 6), "345678");
    dos->FClose(file);
}

TEST_F(Dos, CurrentDirectoryBelongsToTheTask)
{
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

    bool other_found = true;
    std::thread other([&] {
        DosFile *file = dos->Open("module.bin", MODE_OLDFILE);
        other_found = file != nullptr;
        dos->Close(file);
    });
    other.join();
    EXPECT_FALSE(other_found) << "another task keeps its own current directory";
    EXPECT_EQ(dos->CurrentDir(old), folder);
    dos->UnLock(folder);
}

TEST_F(Dos, OpenFromLockConsumesTheLock)
{
    DosLock *lock = dos->Lock("PROGDIR:Plugins/data/module.bin", SHARED_LOCK);
    ASSERT_NE(lock, nullptr);
    DosFile *file = dos->OpenFromLock(lock);
    ASSERT_NE(file, nullptr);
    char c = 0;
    EXPECT_EQ(dos->Read(file, &c, 1), 1);
    EXPECT_EQ(c, '0');
    dos->Close(file);
}

TEST_F(Dos, PathAndFileParts)
{
    struct Case {
        const char *path, *folder, *file;
    } const cases[] = {
        {"PROGDIR:Plugins/data/ZB_BS.bin", "PROGDIR:Plugins/data", "ZB_BS.bin"},
        {"PROGDIR:ZB_BS.bin", "PROGDIR:", "ZB_BS.bin"},
        {"song.mod", "", "song.mod"},
        {"/music/song.mod", "/music", "song.mod"},
        {"dir/", "dir", ""},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(dos->FilePart(c.path), c.file) << c.path;
        EXPECT_EQ(std::string(c.path, dos->PathPart(c.path)), c.folder) << c.path;
    }
}

}  // namespace
