// The MP4 reader alone over an input in memory: open, every track's
// configuration, counts and times, a bounded number of samples per track,
// the texts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/library.h"
#include "mp4_reader.h"
#include "platform/platform.h"

namespace {

struct Memory {
    const uint8_t *data;
    size_t size;
    uint64_t position;
};

int32_t read_memory(void *user, void *buffer, uint32_t length)
{
    auto *m = static_cast<Memory *>(user);
    // seek_memory accepts positions past the end, where the unsigned subtraction would wrap; at
    // position 120 in a 100-byte input, left is 0 and the read returns 0.
    uint64_t left = m->position < m->size ? m->size - m->position : 0;
    auto n = static_cast<uint32_t>(std::min<uint64_t>(length, left));
    if (n)
        memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return static_cast<int32_t>(n);
}

int32_t seek_memory(void *user, uint64_t position)
{
    static_cast<Memory *>(user)->position = position;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace zb::aac;
    Memory memory{data, size, 0};
    MP4Callbacks io{};
    io.read = read_memory;
    io.seek = seek_memory;
    io.user = &memory;
    // Set before the reader is opened; the buffers it hands back below are freed through IExec.
    IExec = zb::platform::exec();
    MP4Reader *reader = mp4reader_open(&io);
    for (int32_t t = 0; t < mp4reader_track_count(reader) && t < 8; ++t) {
        uint8_t *bytes;
        uint32_t length;
        mp4reader_decoder_config(reader, t, &bytes, &length);
        IExec->FreeVec(bytes);
        uint64_t start;
        // Looks up the time three seconds in, counted in the track's own units: a timescale of
        // 44100 gives 132300. Widening to 64 bits before the multiplication keeps a large
        // timescale from wrapping.
        mp4reader_sample_at(reader, t, uint64_t{mp4reader_timescale(reader, t)} * 3, &start);
        // A count of zero or less skips the loop, and 64 bounds the work for a track that claims
        // more samples.
        int32_t count = std::min(mp4reader_sample_count(reader, t), 64);
        for (int32_t s = 0; s < count; ++s) {
            mp4reader_read_sample(reader, t, s, &bytes, &length);
            IExec->FreeVec(bytes);
        }
    }
    for (const char *name : {"title", "artist", "genre", "tempo"}) {
        char *value;
        mp4reader_get_tag(reader, name, &value);
        IExec->FreeVec(value);
    }
    mp4reader_close(reader);
    return 0;
}
