/*
 * Lets tests drive the PSF console directly, with plain functions over calloc, stdio and a string
 * as its services. Machine passes that table to its console, builds it and connects its Answers as
 * the sink, so a test can load a program or write registers at once. The block count and the log
 * are globals shared by every Machine in the process. The scratch helpers place a test's files in
 * one folder that is kept while the same test runs.
 */
#include "psf_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_paths.h"

namespace zb::test::psf {

namespace {

size_t g_outstanding = 0;
std::string g_log;

void *allocate(uint32_t bytes)
{
    // Zero bytes still get a block, since calloc(1, 0) may return null and would look like a
    // failure.
    void *memory = calloc(1, bytes ? bytes : 1);
    if (memory)
        ++g_outstanding;
    return memory;
}

void release(void *memory)
{
    // Null was never counted, so counting it here would take the total below the truth.
    if (memory)
        --g_outstanding;
    free(memory);
}

void *open_file(const char *path) { return fopen(path, "rb"); }

int64_t file_size(void *file)
{
    // Leaves the position at the end; read_file() seeks from the start each time and is not
    // affected.
    auto *f = static_cast<FILE *>(file);
    fseek(f, 0, SEEK_END);
    return ftell(f);
}

bool read_file(void *file, uint64_t offset, void *buffer, uint32_t bytes)
{
    auto *f = static_cast<FILE *>(file);
    // A short read counts as a failure.
    return fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && fread(buffer, 1, bytes, f) == bytes;
}

void close_file(void *file)
{
    if (file)
        fclose(static_cast<FILE *>(file));
}

// The folder part as the engine module finds it, through the platform.
const char *path_part(const char *path)
{
    static DOSIFace *dos = [] {
        ExecIFace *exec = zb::platform::exec();
        return reinterpret_cast<DOSIFace *>(
            exec->GetInterface(exec->OpenLibrary("dos.library", 52), "main", 1, nullptr));
    }();
    return dos->PathPart(path);
}

void log_line(const char *text) { g_log += text; }

const zb::psf::Services kServices = {allocate,  release,    open_file, file_size,
                                     read_file, close_file, path_part, log_line};

void collect(void *context, const int16_t *samples, uint32_t bytes)
{
    auto &answers = *static_cast<Answers *>(context);
    answers.bytes.push_back(bytes);
    answers.samples.insert(answers.samples.end(), samples, samples + bytes / 2);
}

}  // namespace

const zb::psf::Services &c_services() { return kServices; }
size_t outstanding_blocks() { return g_outstanding; }

std::string take_log()
{
    std::string log;
    log.swap(g_log);
    return log;
}

// The sink keeps a pointer to this object, which must stay in place while a console uses it.
zb::psf::PcmSink Answers::sink() { return {this, collect}; }

Machine::Machine() : console(kServices)
{
    console.build();
    console.set_sink(answers.sink());
}

// Shut down in the body, while `answers` still exists; as the later member it is destroyed before
// the console.
Machine::~Machine() { console.shutdown(); }

void Machine::load(uint32_t origin, const std::vector<uint32_t> &words, bool start)
{
    std::vector<uint8_t> bytes;
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    console.memory.load(origin, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (start)
        console.cpu.state.pc = origin;
}

bool Machine::run_to(uint32_t address, uint32_t budget)
{
    uint32_t start = console.cpu.state.cycle;
    // pc is looked at only between blocks, so `address` must be where a block begins, and the
    // budget may be overrun by the last one.
    while (console.cpu.state.pc != address) {
        if (console.cpu.state.cycle - start >= budget)
            return false;
        console.cpu.execute_block(budget);
    }
    return true;
}

// One scratch folder per test, so that a song finds its libraries.
std::string test_folder()
{
    static std::string test;
    static std::string folder;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string current = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
    // Outside a test the name is empty, and the empty folder makes the first call create one.
    if (folder.empty() || current != test) {
        test = current;
        folder = scratch_dir();
    }
    return folder;
}

std::string write_scratch(const std::string &name, const std::vector<uint8_t> &bytes)
{
    std::string path = test_folder() + "/" + name;
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace zb::test::psf
