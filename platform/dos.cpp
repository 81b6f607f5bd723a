// dos.library: files, locks, the per-task current directory and paths.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <vector>

#include "internal.h"
#include "platform/platform.h"

// Serves files, locks and path names on top of POSIX calls, through the table that dos_interface()
// returns. Names pass through resolve(), which walks them component by component, ignoring case
// where the exact spelling does not exist, and yields the path that open_file() opens or Lock()
// stores. A DosFile pairs a descriptor with an optional read-ahead buffer, so the code that reads,
// seeks or tells the position must account for bytes fetched but not yet handed out. Failures
// leave their reason in a per-thread error that IoErr() reads.
struct DosFile {
    // Its offset runs ahead of the caller's position by buffered - consumed bytes.
    int fd;
    std::vector<unsigned char> buffer;  // FOpen files read ahead into it
    size_t buffered = 0;                // valid bytes in buffer
    size_t consumed = 0;                // bytes of buffer already handed out
};

namespace zb::platform {
namespace {

// Success does not reset it, so it is meaningful only right after a call that reported failure.
thread_local int32_t t_io_error = 0;

// One countdown for each testing::FileOp, indexed by its value; 0 means that no failure is
// pending.
std::atomic<size_t> g_file_countdown[4];

int32_t fail(int32_t error)
{
    t_io_error = error;
    return DOSFALSE;
}

// Path resolution. A component is taken as spelled when it exists, else the
// first entry of its folder that matches it with case ignored.
bool exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Fails with the reason in IoErr(): a folder that cannot be read for want of
// memory is not a component that does not exist.
bool find_component(const std::string &folder, const std::string &component, std::string &found)
{
    // An empty folder stands for the root, so joining with "/" gives "/name" rather than "//name".
    std::string exact = folder + "/" + component;
    if (component == ".." || exists(exact)) {
        found = exact;
        return true;
    }
    DIR *dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir && errno == ENOMEM) {
        note_memory_shortage();
        return fail(ERROR_NO_FREE_STORE);
    }
    if (!dir)
        return fail(ERROR_OBJECT_NOT_FOUND);
    bool matched = false;
    while (dirent *entry = readdir(dir)) {
        // If several entries differ only in case, the one readdir() returns first wins, and that
        // order is up to the file system.
        if (strcasecmp(entry->d_name, component.c_str()) == 0) {
            found = folder + "/" + entry->d_name;
            matched = true;
            break;
        }
    }
    closedir(dir);
    return matched || fail(ERROR_OBJECT_NOT_FOUND);
}

// The folder a relative name starts from: the task's current directory, or
// the process's own.
std::string current_folder()
{
    if (DosLock *dir = current_task()->current_dir)
        return dir->path;
    return process_folder();
}

// What a component that does not exist does to a resolution.
enum class Missing {
    Fail,      // every component must exist
    NewLeaf,   // the last one need not
    AsSpelled  // each is kept as spelled
};

// Fails with the reason in IoErr(): the only volume is PROGDIR:.
bool resolve(const char *name, std::string &resolved, Missing missing)
{
    if (!name || !*name)
        return fail(ERROR_OBJECT_NOT_FOUND);
    size_t volume = volume_length(name);
    static const char kProgdir[] = "PROGDIR:";
    // Compared without case and including the colon: "progdir:" has the length 8 and passes, any
    // other volume is refused.
    if (volume && (volume != sizeof kProgdir - 1 || strncasecmp(name, kProgdir, volume) != 0))
        return fail(ERROR_OBJECT_NOT_FOUND);
    const char *rest = name + volume;
    // A rooted name starts from an empty path because each component brings its own slash. A
    // volume or a relative name starts from a folder.
    std::string path = volume ? progdir() : *rest == '/' ? "" : current_folder();
    while (*rest) {
        const char *slash = strchr(rest, '/');
        std::string component = slash ? std::string(rest, slash) : std::string(rest);
        rest = slash ? slash + 1 : rest + strlen(rest);
        // Doubled slashes and "." add nothing, so "a//./b" resolves like "a/b".
        if (component.empty() || component == ".")
            continue;
        std::string next;
        if (!find_component(path, component, next)) {
            // The rest is empty only at the last component, which is how NewLeaf tells a new file
            // from a missing folder. Lack of memory fails in each mode, since the component may
            // well exist.
            if (missing == Missing::Fail || (missing == Missing::NewLeaf && *rest) || t_io_error == ERROR_NO_FREE_STORE)
                return false;
            next = path + "/" + component;
        }
        path = next;
    }
    resolved = path.empty() ? "/" : path;
    return true;
}

DosFile *open_file(const char *name, int32_t mode, size_t buffer_size)
{
    if (!file_operation_allowed(testing::FileOp::Open)) {
        fail(ERROR_OBJECT_NOT_FOUND);
        return nullptr;
    }
    std::string path;
    bool create = mode == MODE_NEWFILE;
    // Only a new file may have a missing last component; its folders must exist already.
    if (!resolve(name, path, create ? Missing::NewLeaf : Missing::Fail))
        return nullptr;
    int fd = create ? open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                    : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(ERROR_OBJECT_NOT_FOUND);
        return nullptr;
    }
    struct stat info;
    // Opening a folder read-only succeeds on POSIX, so folders have to be turned away here, after
    // the open.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        fail(ERROR_OBJECT_NOT_FOUND);
        return nullptr;
    }
    // A buffer size of 0 makes the file unbuffered: Read() then goes straight to the descriptor.
    auto *file = new DosFile{fd, {}, 0, 0};
    file->buffer.resize(buffer_size);
    return file;
}

// Reads until `length` bytes arrived, the file ends or an error occurs.
int32_t read_fully(int fd, unsigned char *buffer, int32_t length)
{
    int32_t total = 0;
    while (total < length) {
        ssize_t got = read(fd, buffer + total, static_cast<size_t>(length - total));
        if (got < 0) {
            // A signal interrupted the call before any byte arrived, so it is simply repeated.
            if (errno == EINTR)
                continue;
            fail(ERROR_READ_ERROR);
            return -1;
        }
        if (got == 0)
            break;
        total += static_cast<int32_t>(got);
    }
    return total;
}

// Moves the descriptor back to where the caller believes it is and empties the buffer. With 4096
// bytes buffered and 100 consumed, it steps back 3996.
void drop_read_ahead(DosFile *file)
{
    if (file->consumed < file->buffered)
        lseek(file->fd, -static_cast<off_t>(file->buffered - file->consumed), SEEK_CUR);
    file->buffered = file->consumed = 0;
}

DosFile *Open(const char *name, int32_t mode) { return open_file(name, mode, 0); }

int32_t Close(DosFile *file)
{
    if (!file)
        return DOSTRUE;
    close(file->fd);
    delete file;
    return DOSTRUE;
}

// Hands out what is left in the buffer first, then either reads directly or refills the buffer.
// With 100 bytes left in a 4096-byte buffer, a request for 200 copies 100, refills, and copies 100
// more.
int32_t Read(DosFile *file, void *buffer, int32_t length)
{
    if (!file || length < 0 || !file_operation_allowed(testing::FileOp::Read))
        return fail(ERROR_READ_ERROR), -1;
    auto *out = static_cast<unsigned char *>(buffer);
    int32_t total = 0;
    if (file->consumed < file->buffered) {
        size_t take = std::min(file->buffered - file->consumed, static_cast<size_t>(length));
        memcpy(out, file->buffer.data() + file->consumed, take);
        file->consumed += take;
        total = static_cast<int32_t>(take);
    }
    if (total == length)
        return total;
    // A remainder at least as large as the buffer gains nothing from passing through it. The
    // buffer is used up at this point, so no bytes are skipped.
    if (file->buffer.empty() || static_cast<size_t>(length - total) >= file->buffer.size()) {
        int32_t got = read_fully(file->fd, out + total, length - total);
        return got < 0 ? -1 : total + got;
    }
    int32_t got = read_fully(file->fd, file->buffer.data(), static_cast<int32_t>(file->buffer.size()));
    if (got < 0)
        return -1;
    file->buffered = static_cast<size_t>(got);
    size_t take = std::min(file->buffered, static_cast<size_t>(length - total));
    memcpy(out + total, file->buffer.data(), take);
    // The refill starts at the front of the buffer, so the bytes just copied are the ones
    // consumed.
    file->consumed = take;
    return total + static_cast<int32_t>(take);
}

int32_t ChangeFilePosition(DosFile *file, int64_t position, int32_t mode)
{
    if (!file || !file_operation_allowed(testing::FileOp::Seek))
        return fail(ERROR_SEEK_ERROR);
    int whence = mode == OFFSET_BEGINNING ? SEEK_SET : mode == OFFSET_END ? SEEK_END : SEEK_CUR;
    if (mode != OFFSET_BEGINNING && mode != OFFSET_END && mode != OFFSET_CURRENT)
        return fail(ERROR_SEEK_ERROR);
    // This has to come before the offset is taken, or a move relative to the current position
    // would start from the end of the read-ahead.
    drop_read_ahead(file);
    off_t start = lseek(file->fd, 0, SEEK_CUR);
    off_t size = lseek(file->fd, 0, SEEK_END);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_END ? size : start;
    off_t target = base + position;
    // The end itself is a valid target, beyond it is not: in a file of 100 bytes at position 10,
    // moving by 90 works and by 91 fails. Measuring the size moved the descriptor, so a refusal
    // puts it back.
    if (target < 0 || target > size) {
        lseek(file->fd, start, SEEK_SET);
        return fail(ERROR_SEEK_ERROR);
    }
    lseek(file->fd, target, SEEK_SET);
    return DOSTRUE;
}

int64_t GetFilePosition(DosFile *file)
{
    if (!file)
        return -1;
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    // Bytes read ahead but not handed out do not count: a descriptor at 4096 with 3996 bytes
    // unread reports 100.
    return position < 0 ? -1 : position - static_cast<off_t>(file->buffered - file->consumed);
}

int64_t GetFileSize(DosFile *file)
{
    if (!file || !file_operation_allowed(testing::FileOp::Size))
        return fail(ERROR_SEEK_ERROR), -1;
    struct stat info;
    return fstat(file->fd, &info) == 0 ? info.st_size : -1;
}

DosFile *FOpen(const char *name, int32_t mode, int32_t buffer_size)
{
    return open_file(name, mode, buffer_size > 0 ? static_cast<size_t>(buffer_size) : 4096);
}

uint32_t FRead(DosFile *file, void *buffer, uint32_t block_length, uint32_t blocks)
{
    if (!file || block_length == 0)
        return 0;
    uint64_t want = uint64_t{block_length} * blocks;
    // Read() takes a signed 32-bit length, so the request is cut to the largest whole number of
    // blocks that fits: 2147483644 bytes for blocks of 4.
    if (want > INT32_MAX)
        want = INT32_MAX - INT32_MAX % block_length;
    int32_t got = Read(file, buffer, static_cast<int32_t>(want));
    // Only whole blocks are counted: 10 bytes read in blocks of 4 give 2, though the file has
    // moved on by all 10.
    return got <= 0 ? 0 : static_cast<uint32_t>(got) / block_length;
}

int32_t FClose(DosFile *file) { return Close(file); }

// A lock is just the resolved path. It holds nothing open, so the file can still vanish, and the
// access mode is ignored.
DosLock *Lock(const char *name, int32_t)
{
    std::string path;
    if (!resolve(name, path, Missing::Fail))
        return nullptr;
    return new DosLock{path};
}

void UnLock(DosLock *lock) { delete lock; }

// Swaps the pointer without taking ownership. The lock must stay alive while it is current,
// because current_folder() reads its path; NULL returns to the process's own folder.
DosLock *CurrentDir(DosLock *lock)
{
    Task *task = current_task();
    DosLock *old = task->current_dir;
    task->current_dir = lock;
    return old;
}

DosFile *OpenFromLock(DosLock *lock)
{
    if (!lock)
        return nullptr;
    DosFile *file = open_file(lock->path.c_str(), MODE_OLDFILE, 0);
    // The lock is used up only on success; after a failure the caller still has to unlock it.
    if (file)
        delete lock;
    return file;
}

int32_t ExamineLock(DosLock *lock, ExamineData *data)
{
    struct stat info;
    if (!lock || !data || stat(lock->path.c_str(), &info) != 0)
        return fail(ERROR_OBJECT_NOT_FOUND);
    bool folder = S_ISDIR(info.st_mode);
    data->Type = folder ? EXAMINE_DIRECTORY : EXAMINE_FILE;
    data->FileSize = folder ? -1 : info.st_size;
    size_t slash = lock->path.find_last_of('/');
    std::string name = slash == std::string::npos ? lock->path : lock->path.substr(slash + 1);
    snprintf(data->Name, sizeof data->Name, "%s", name.c_str());
    return DOSTRUE;
}

const char *FilePart(const char *path)
{
    if (!path)
        return nullptr;
    const char *part = path + volume_length(path);
    // Ends up just past the last slash, or past the volume if there is none: "PROGDIR:songs/a.mod"
    // gives "a.mod", and "songs/" gives an empty name.
    for (const char *c = part; *c; ++c)
        if (*c == '/')
            part = c + 1;
    return part;
}

const char *PathPart(const char *path)
{
    if (!path)
        return nullptr;
    const char *file = FilePart(path);
    // The separator before the file name belongs to neither part, except
    // the one the folder part is made of: the root's ("/song.mod"), or the
    // first after a volume ("PROGDIR:/song.mod").
    const char *folder = path + volume_length(path);
    // The result points at the end of the folder part: at the slash in "songs/a.mod", but after it
    // in "/song.mod", so that the folder stays "/".
    return file - 1 > folder && file[-1] == '/' ? file - 1 : file;
}

int32_t NameFromLock(DosLock *lock, char *buffer, int32_t length)
{
    // The path must fit with its terminating zero; it is never cut short.
    if (!lock || !buffer || length <= 0 || lock->path.size() >= static_cast<size_t>(length))
        return DOSFALSE;
    memcpy(buffer, lock->path.c_str(), lock->path.size() + 1);
    return DOSTRUE;
}

int32_t IoErr() { return t_io_error; }

DOSIFace g_dos = [] {
    DOSIFace dos{};
    dos.Open = Open;
    dos.Close = Close;
    dos.Read = Read;
    dos.ChangeFilePosition = ChangeFilePosition;
    dos.GetFilePosition = GetFilePosition;
    dos.GetFileSize = GetFileSize;
    dos.FOpen = FOpen;
    dos.FRead = FRead;
    dos.FClose = FClose;
    dos.Lock = Lock;
    dos.UnLock = UnLock;
    dos.CurrentDir = CurrentDir;
    dos.OpenFromLock = OpenFromLock;
    dos.ExamineLock = ExamineLock;
    dos.PathPart = PathPart;
    dos.FilePart = FilePart;
    dos.IoErr = IoErr;
    dos.NameFromLock = NameFromLock;
    install_segments(dos);
    install_processes(dos);
    return dos;
}();

}  // namespace

bool file_operation_allowed(testing::FileOp op)
{
    std::atomic<size_t> &countdown = g_file_countdown[static_cast<size_t>(op)];
    size_t value = countdown.load();
    while (value) {
        // Several threads may count down at once. A failed exchange reloads value and tries again,
        // so exactly one call sees the step from 1 to 0 and is refused.
        if (countdown.compare_exchange_weak(value, value - 1))
            return value != 1;
    }
    return true;
}

std::string process_folder()
{
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

size_t volume_length(const char *name)
{
    if (name[0] == '/' || (name[0] == '.' && name[1] == '/'))
        return 0;
    // A colon counts only before the first slash: "PROGDIR:a" gives 8, "songs/a:b" gives 0.
    for (const char *c = name; *c && *c != '/'; ++c)
        if (*c == ':')
            return static_cast<size_t>(c + 1 - name);
    return 0;
}

// Puts "./" before a relative path, so that volume_length() does not take a colon in a file name
// for the end of a volume.
std::string platform_name(const std::string &path)
{
    return path[0] == '/' || path.starts_with("./") ? path : "./" + path;
}

bool resolve_path(const char *name, std::string &resolved) { return resolve(name, resolved, Missing::Fail); }

std::string expand_path(const char *name)
{
    std::string expanded;
    // Missing components are kept as spelled, so this fails only for an empty name, an unknown
    // volume or a lack of memory; the name then comes back unchanged.
    if (resolve(name, expanded, Missing::AsSpelled))
        return expanded;
    return name ? name : "";
}

DOSIFace *dos_interface() { return &g_dos; }

void set_io_error(int32_t error) { t_io_error = error; }

namespace testing {

// The nth call from now fails, once: with 3, two calls pass, the third is refused and later ones
// pass again. 0 disarms it.
void fail_file_operation(FileOp op, size_t nth) { g_file_countdown[static_cast<size_t>(op)] = nth; }

void clear_file_failures()
{
    for (auto &countdown : g_file_countdown)
        countdown = 0;
}

}  // namespace testing
}  // namespace zb::platform
