/*
 * Loads a PSF file and the libraries its tags name into the console's memory and start registers,
 * and returns the song's record. Each file is checked, inflated and read for tags, and libraries
 * go through the same load() one level deeper. For the main file the order in guest memory is:
 * plain "_lib", its own text, then the numbered libraries, later ones overwriting earlier ones.
 * One failure anywhere fails the whole load. The console must be built beforehand, since building
 * resets the registers and memory filled here.
 */
#include "psf_loader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "console.h"
#include "psf_tags.h"
#include "text/shown_text.h"

namespace zb::psf {

namespace {

constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kTextOffset = 0x800;

bool is_name(const std::string &name, const char *wanted) { return strcasecmp(name.c_str(), wanted) == 0; }

class Loader {
public:
    explicit Loader(Console &console) : console_(console), services_(console.services) {}
    psf_info *load(const std::string &path, uint32_t depth);

private:
    bool load_library(const std::string &path, const std::string &name, uint32_t depth);
    bool unpack(void *file, uint64_t at, uint32_t bytes, uint8_t *image);
    bool read_tags(void *file, uint64_t at, uint64_t bytes, const std::string &path, uint32_t depth, psf_info *info);
    char *copy_text(const std::string &text);
    bool append_tag(psf_tag **&tail, const TagLine &line);
    bool load_numbered_libraries(const std::string &path, uint32_t depth, psf_info *info);
    void fill_fields(psf_info *info);

    Console &console_;
    const Services &services_;
    // Counts files over the whole library tree, not per level, so a wide tree is limited as well
    // as a deep one.
    uint32_t files_ = 0;
};

char *Loader::copy_text(const std::string &text)
{
    // The extra byte holds the terminating zero, which the copy takes along.
    auto *copy = static_cast<char *>(services_.allocate(static_cast<uint32_t>(text.size() + 1)));
    if (copy)
        memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool Loader::append_tag(psf_tag **&tail, const TagLine &line)
{
    // The new tag's next pointer is not set here, so the list ends properly only because the
    // allocator returns zeroed memory.
    auto *tag = static_cast<psf_tag *>(services_.allocate(sizeof(psf_tag)));
    if (!tag)
        return false;
    *tail = tag;
    // tail points at the link to fill next, which keeps the tags in file order. The tag is linked
    // before its texts are copied, so that after a failed copy the record's release still finds
    // it.
    tail = &tag->next;
    tag->key = copy_text(line.name);
    tag->value = copy_text(line.value);
    return tag->key && tag->value;
}

// Inflates the program into the image buffer. A program longer than the
// buffer keeps its first bytes; a broken stream fails.
bool Loader::unpack(void *file, uint64_t at, uint32_t bytes, uint8_t *image)
{
    // An empty program still asks for one byte, so that null can only mean out of memory.
    auto *packed = static_cast<uint8_t *>(services_.allocate(bytes ? bytes : 1));
    if (!packed)
        return false;
    bool ok = services_.read(file, at, packed, bytes);
    if (ok) {
        z_stream stream{};
        ok = inflateInit(&stream) == Z_OK;
        if (ok) {
            stream.next_in = packed;
            stream.avail_in = bytes;
            stream.next_out = image;
            stream.avail_out = kImageCapacity;
            int result = inflate(&stream, Z_FINISH);
            // Z_BUF_ERROR with no output space left means the buffer is full, which is accepted.
            // With space left the input ran out early, as it does for an empty program, and that
            // fails.
            ok = result == Z_STREAM_END || (result == Z_BUF_ERROR && stream.avail_out == 0);
            inflateEnd(&stream);
        }
    }
    services_.release(packed);
    return ok;
}

bool Loader::load_library(const std::string &path, const std::string &name, uint32_t depth)
{
    // The library's text and registers stay in the console; its record is needed only to tell
    // success from failure, so its title or length never reaches the song's record.
    psf_info *library = load(library_path(services_, path, name), depth + 1);
    psf_free_info(library, services_.release);
    return library != nullptr;
}

bool Loader::read_tags(void *file, uint64_t at, uint64_t bytes, const std::string &path, uint32_t depth, psf_info *info)
{
    char mark[5];
    // A file without a tag area is valid and simply has no tags.
    if (bytes < sizeof mark || !services_.read(file, at, mark, sizeof mark) || memcmp(mark, "[TAG]", 5) != 0)
        return true;
    bytes -= sizeof mark;
    // Lines beyond the size cap are not seen. The buffer has to outlive the loop, whose lines are
    // views.
    std::string area(bytes < kMaxTagAreaBytes ? bytes : kMaxTagAreaBytes, '\0');
    if (!services_.read(file, at + sizeof mark, area.data(), static_cast<uint32_t>(area.size())))
        return false;
    psf_tag **tail = &info->tags;
    for (std::string_view line : tag_lines(area)) {
        TagLine tag;
        if (!parse_tag_line(line, tag))
            continue;
        if (!append_tag(tail, tag))
            return false;
        // A plain "_lib" loads before the next line is read.
        if (is_name(tag.name, "_lib") && !load_library(path, tag.value, depth))
            return false;
    }
    // A plain library has by now replaced pc, gp and sp with its own, and they are not put back:
    // the song starts with the registers of its "_lib".
    return true;
}

// "_lib2", "_lib3", ... load after the file itself, in their numbers'
// order (equal numbers in file order), each leaving the registers as the
// file set them; "_lib1" and names without a number load nothing.
bool Loader::load_numbered_libraries(const std::string &path, uint32_t depth, psf_info *info)
{
    struct Numbered {
        int64_t number;
        const char *name;
    };
    std::vector<Numbered> libraries;
    for (const psf_tag *tag = info->tags; tag; tag = tag->next) {
        // Exactly "_lib" is left out, as read_tags() has already loaded it.
        if (strncasecmp(tag->key, "_lib", 4) != 0 || tag->key[4] == '\0')
            continue;
        int64_t number = 0;
        // Parsing stops at the first non-digit: "_lib10" gives 10, "_library" gives 0 and is
        // skipped below. The INT32_MAX test ends long digit strings before the 64-bit number can
        // overflow.
        for (const char *p = tag->key + 4; *p >= '0' && *p <= '9' && number < INT32_MAX; ++p)
            number = number * 10 + (*p - '0');
        libraries.push_back({number, tag->value});
    }
    // Sorted by value, so "_lib2" comes before "_lib10", which an order by name would reverse.
    std::stable_sort(libraries.begin(), libraries.end(),
                     [](const Numbered &a, const Numbered &b) { return a.number < b.number; });
    CpuState &cpu = console_.cpu.state;
    for (const Numbered &library : libraries) {
        if (library.number <= 1)
            continue;
        // load() writes the library's start values into this same CPU state, so they are saved
        // before each call and restored after it.
        uint32_t pc = cpu.pc, gp = cpu.r[28], sp = cpu.r[29];
        if (!load_library(path, library.name, depth))
            return false;
        cpu.pc = pc;
        cpu.r[28] = gp;
        cpu.r[29] = sp;
    }
    return true;
}

void Loader::fill_fields(psf_info *info)
{
    struct Field {
        const char *name;
        char *psf_info::*text;
    };
    static constexpr Field kFields[] = {
        {"title", &psf_info::title}, {"artist", &psf_info::artist},   {"game", &psf_info::game},
        {"year", &psf_info::year},   {"genre", &psf_info::genre},     {"copyright", &psf_info::copyright},
        {"psfby", &psf_info::psfby}, {"comment", &psf_info::comment},
    };
    // The fields point into the tag list and own nothing, so they live as long as the tags. When a
    // name occurs twice, the later tag wins.
    for (const psf_tag *tag = info->tags; tag; tag = tag->next) {
        for (const Field &field : kFields)
            if (strcasecmp(tag->key, field.name) == 0)
                info->*field.text = tag->value;
        if (strcasecmp(tag->key, "length") == 0)
            info->length_ms = parse_time(tag->value);
        else if (strcasecmp(tag->key, "fade") == 0)
            info->fade_ms = parse_time(tag->value);
    }
}

psf_info *Loader::load(const std::string &path, uint32_t depth)
{
    // This also ends a chain in which a file names itself as its library.
    if (depth > kMaxLibraryDepth || files_ >= kMaxFiles) {
        services_.log("library chain too deep or too long\n");
        return nullptr;
    }
    ++files_;
    void *file = services_.open(path.c_str());
    if (!file) {
        std::string line = "path " + text::shown_on_one_line(path) + " failed to load\n";
        services_.log(line.c_str());
        return nullptr;
    }
    psf_info *info = nullptr;
    uint8_t *image = nullptr;
    bool ok = false;
    // Runs once; a break leaves with ok still false and goes to the shared cleanup below.
    do {
        int64_t size = services_.size(file);
        uint8_t header[kHeaderBytes];
        // The size is signed, so a negative result from a failed query is refused here too.
        if (size < kHeaderBytes || !services_.read(file, 0, header, kHeaderBytes) || memcmp(header, "PSF\x01", 4))
            break;
        uint64_t reserved = load_le32(header + 4);
        uint64_t program = load_le32(header + 8);
        uint64_t program_at = kHeaderBytes + reserved;
        // Both header values are 32 bits wide but added in 64, so a huge reserved size cannot wrap
        // around and pass.
        if (program > kMaxProgramBytes || program_at + program > static_cast<uint64_t>(size))
            break;
        info = static_cast<psf_info *>(services_.allocate(sizeof(psf_info)));
        image = static_cast<uint8_t *>(services_.allocate(kImageBuffer));
        if (!info || !image)
            break;
        // -1 means no length was given. The other fields, the tag list's head among them, rely on
        // zeroed memory.
        info->length_ms = -1;
        info->fade_ms = 0;
        if (!unpack(file, program_at, static_cast<uint32_t>(program), image))
            break;
        CpuState &cpu = console_.cpu.state;
        // The inflated program begins with a header: start address at 0x10, gp at 0x14, text
        // address and size at 0x18 and 0x1c, stack at 0x30. These registers are set before the
        // tags are read, because a plain library must be able to replace them.
        cpu.pc = load_le32(image + 0x10);
        cpu.r[28] = load_le32(image + 0x14);
        uint32_t sp = load_le32(image + 0x30);
        cpu.r[29] = sp ? sp : kDefaultStack;
        uint32_t text_address = load_le32(image + 0x18);
        // The size comes from the file, so it is capped. The copy starts at kTextOffset, so
        // kImageBuffer has to hold that offset plus kImageCapacity bytes.
        uint32_t text_bytes = std::min(load_le32(image + 0x1c), kImageCapacity);
        // A library's text goes in at once; the main file's after its
        // libraries, so that it lies over theirs.
        if (depth > 0) {
            console_.memory.load(text_address, image + kTextOffset, text_bytes);
            services_.release(image);
            image = nullptr;
        }
        uint64_t tags_at = program_at + program;
        if (!read_tags(file, tags_at, static_cast<uint64_t>(size) - tags_at, path, depth, info))
            break;
        // Closed before the numbered libraries open files of their own. The null tells the cleanup
        // that it is done.
        services_.close(file);
        file = nullptr;
        if (image) {
            console_.memory.load(text_address, image + kTextOffset, text_bytes);
            services_.release(image);
            image = nullptr;
        }
        ok = load_numbered_libraries(path, depth, info);
    } while (false);
    // On success both pointers are null by now, so close and release have to accept null.
    services_.close(file);
    services_.release(image);
    if (!ok) {
        psf_free_info(info, services_.release);
        return nullptr;
    }
    fill_fields(info);
    return info;
}

}  // namespace

std::string library_path(const Services &services, const std::string &path, const std::string &name)
{
    // Only the folder's own name is looked at: every other character,
    // ':' and '\\' among them, belongs to the names.
    auto folder_end = static_cast<size_t>(services.path_part(path.c_str()) - path.c_str());
    if (folder_end == 0)
        return "./" + name;
    // The slash is added only if the folder part lacks one: "songs" or "songs/" with "a.psflib"
    // both give "songs/a.psflib".
    return path.substr(0, folder_end) + (path[folder_end - 1] == '/' ? "" : "/") + name;
}

psf_info *load_psf(Console &console, const char *path)
{
    // A new Loader per song starts the file count at zero; the main file is depth 0.
    Loader loader(console);
    return loader.load(path ? path : "", 0);
}

}  // namespace zb::psf
