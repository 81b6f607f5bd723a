// Every size in the tree is checked against the atom that holds it, so a
// damaged file ends the container it damages and nothing is read or written
// outside a table. Leaves that the reader keeps are read whole into memory
// and parsed there.
#include "mp4_reader.h"

#include <cstring>

#include "atoms.h"
#include "frame/memory.h"
#include "itunes_tags.h"

namespace zb::aac {

namespace {

// Size of the reader's track table. Leaves of later tracks are dropped.
constexpr int32_t kMaxTracks = 1024;
// Bounds the recursion of read_atoms; containers nested deeper are stepped over unread.
constexpr int kMaxDepth = 32;
constexpr uint64_t kMaxLeafBytes = 64u << 20;   // a sample table of 16 million entries
constexpr uint32_t kMaxSampleBytes = 1u << 20;  // far above any AAC frame

// Type codes below 128 are containers whose content is more atoms.
bool is_container(uint32_t type)
{
    switch (type) {
    case fourcc("moov"):
    case fourcc("trak"):
    case fourcc("edts"):
    case fourcc("mdia"):
    case fourcc("minf"):
    case fourcc("stbl"):
    case fourcc("udta"):
    case fourcc("ilst"):
    case fourcc("sinf"):
    case fourcc("schi"):
        return true;
    default:
        return false;
    }
}

// "meta" is a leaf here, although it holds atoms, because read_meta parses its whole content in
// memory.
bool is_kept_leaf(uint32_t type)
{
    switch (type) {
    case fourcc("mdhd"):
    case fourcc("stsd"):
    case fourcc("stts"):
    case fourcc("stsz"):
    case fourcc("stco"):
    case fourcc("co64"):
    case fourcc("stsc"):
    case fourcc("meta"):
        return true;
    default:
        return false;
    }
}

}  // namespace

// One "trak". It starts zeroed, so a zero count or NULL table means that the atom was absent or
// not accepted. The track owns its arrays, and each count must match the length of its arrays,
// since the lookups index by it.
struct MP4Track {
    uint32_t sample_size;  // constant size, or 0 with a table
    uint32_t size_count;
    // Stays NULL when `sample_size` is set; `size_count` then comes from the atom alone.
    uint32_t *sizes;
    // Run-length pairs: stts_samples[i] samples in a row last stts_deltas[i] time units each.
    uint32_t stts_count;
    uint32_t *stts_samples;
    uint32_t *stts_deltas;
    uint32_t stsc_count;
    // Chunk numbers counted from 1, strictly rising. Each entry holds until the next one's first
    // chunk, the last one for the chunks that remain.
    uint32_t *stsc_first_chunk;
    uint32_t *stsc_samples_per_chunk;
    uint32_t chunk_count;
    uint64_t *chunk_offsets;
    uint8_t *config;
    uint32_t config_length;
    uint32_t max_bitrate;
    uint32_t avg_bitrate;
    uint32_t timescale;
    // In units of `timescale`; UINT64_MAX when a 32-bit duration field is all ones.
    uint64_t duration;
};

// State of one open file. mp4reader_open sets only `callbacks` before the walk, so the other
// fields must start as zero: stream at offset 0, no tracks, no tags.
struct MP4Reader {
    MP4Callbacks *callbacks;
    uint64_t position;  // where the stream stands after the last read
    int32_t track_count;
    MP4Track *tracks[kMaxTracks];
    MP4Track *current;  // the track of the latest "trak"; NULL before one or past the table
    TagList tags;
};

namespace {

// Accepts NULL. A new array in MP4Track needs its release here as well.
void free_track(MP4Track *track)
{
    if (!track)
        return;
    free_vec(track->sizes);
    free_vec(track->stts_samples);
    free_vec(track->stts_deltas);
    free_vec(track->stsc_first_chunk);
    free_vec(track->stsc_samples_per_chunk);
    free_vec(track->chunk_offsets);
    free_vec(track->config);
    free_vec(track);
}

// Reads exactly `count` bytes at `position`; a short read fails. Samples
// mostly follow each other, so the stream moves only when it must.
bool read_at(MP4Reader &reader, uint64_t position, void *buffer, uint32_t count)
{
    MP4Callbacks &io = *reader.callbacks;
    if (position != reader.position)
        io.seek(io.user, position);
    reader.position = position;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    // The callback may deliver fewer bytes than asked, so reading goes on until `count` is
    // reached; 0 or a negative result ends it.
    for (uint32_t got = 0; got < count;) {
        int32_t n = io.read(io.user, out + got, count - got);
        if (n <= 0) {
            reader.position = UINT64_MAX;  // unknown: the next read seeks
            return false;
        }
        got += static_cast<uint32_t>(n);
        reader.position += static_cast<uint32_t>(n);
    }
    return true;
}

// A table of `count` 32-bit values, or NULL when memory runs out.
uint32_t *read_table(bytes::ByteReader &r, uint32_t count)
{
    // The caller must have checked that `count` entries remain in the reader. The product is
    // formed in 64 bits: 0x40000000 entries of 4 bytes would wrap to 0 in 32.
    auto *table = static_cast<uint32_t *>(alloc_vec(uint64_t{count} * sizeof(uint32_t)));
    if (table)
        for (uint32_t i = 0; i < count; ++i)
            table[i] = r.be32();
    return table;
}

void read_mdhd(bytes::ByteReader r, MP4Track &track)
{
    uint32_t version = r.u8();
    r.skip(3);
    // Version 1 stores the two times in front of the timescale and the duration in 64 bits each,
    // other versions in 32, hence 16 or 8 bytes to skip.
    if (version == 1) {
        r.skip(16);
        track.timescale = r.be32();
        track.duration = uint64_t{r.be32()} << 32;
        track.duration |= r.be32();
    } else {
        r.skip(8);
        track.timescale = r.be32();
        uint32_t duration = r.be32();
        // All ones marks an unknown duration. Widened to 64 bits, it reads the same as in version
        // 1.
        track.duration = duration == 0xFFFFFFFFu ? UINT64_MAX : duration;
    }
    // A truncated atom leaves zeros, not half-read values.
    if (!r.ok()) {
        track.timescale = 0;
        track.duration = 0;
    }
}

// A descriptor length: 1 to 4 bytes of 7 bits, most significant first.
uint32_t descriptor_length(bytes::ByteReader &r)
{
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t byte = r.u8();
        // The top bit says that another byte follows: 81 00 gives 1 << 7 | 0 = 128, and 80 80 80
        // 22 gives 34. Four bytes keep the result within 28 bits.
        length = length << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    return length;
}

// Steps down through nested descriptors: tag 3 for the stream, tag 4 for the decoder and its
// bitrates, tag 5 for the decoder configuration that is copied into the track. An unexpected tag
// ends the parse, and what was stored before it stays.
void read_esds(bytes::ByteReader r, MP4Track &track)
{
    r.skip(4);
    if (r.u8() == 3) {
        if (descriptor_length(r) < 20)
            return;
        // Stream id (2 bytes) and flags (1 byte).
        r.skip(3);
    } else {
        r.skip(2);
    }
    // 13 bytes are the fixed fields of this descriptor: object type 1, stream type and buffer size
    // 4, two bitrates of 4 each.
    if (r.u8() != 4 || descriptor_length(r) < 13)
        return;
    r.u8();  // object type
    r.skip(4);
    track.max_bitrate = r.be32();
    track.avg_bitrate = r.be32();
    // The bitrates are already stored, so they are kept even when no configuration follows.
    if (!r.ok() || r.u8() != 5)
        return;
    uint32_t length = descriptor_length(r);
    const uint8_t *config = r.bytes(length);
    if (!config)
        return;  // longer than the atom holds
    free_vec(track.config);
    track.config = static_cast<uint8_t *>(alloc_vec(length));
    // The length follows the allocation, so a NULL `config` goes with length 0.
    track.config_length = track.config ? length : 0;
    if (track.config)
        memcpy(track.config, config, length);
}

// An "mp4a" sample entry (after its 8-byte header): fixed fields, then the
// "esds" child.
void read_mp4a(const uint8_t *content, uint64_t size, MP4Track &track)
{
    // The fixed fields of the sample entry take 28 bytes. Only the first child after them is
    // looked at.
    if (size < 28)
        return;
    bytes::ByteReader r(content + 28, size - 28);
    AtomHeader child;
    if (read_atom_header(r, size - 28, child) && child.type == fourcc("esds"))
        read_esds(bytes::ByteReader(content + 28 + child.header_size, child.content_size()), track);
}

void read_stsd(const uint8_t *content, uint64_t size, MP4Track &track)
{
    bytes::ByteReader r(content, size);
    r.skip(4);
    uint32_t entries = r.be32();
    uint64_t offset = 8;
    // The entry count comes from the file and may be far too large; the offset check ends the loop
    // at the end of the atom.
    for (uint32_t i = 0; i < entries && r.ok() && offset < size; ++i) {
        bytes::ByteReader entry_reader(content + offset, size - offset);
        AtomHeader entry;
        if (!read_atom_header(entry_reader, size - offset, entry))
            return;
        // Other entry types are stepped over. With several "mp4a" entries, a later configuration
        // replaces an earlier one.
        if (entry.type == fourcc("mp4a"))
            read_mp4a(content + offset + entry.header_size, entry.content_size(), track);
        offset += entry.size;
    }
}

void read_stts(bytes::ByteReader r, MP4Track &track)
{
    if (track.stts_count)
        return;  // the first one counts
    r.skip(4);
    uint32_t count = r.be32();
    // Each entry takes 8 bytes. The product needs 64 bits, as a count of 0x20000000 would wrap to
    // 0 in 32 and pass. This check also limits the allocations below to what the atom really
    // holds.
    if (!r.ok() || uint64_t{count} * 8 > r.remaining())
        return;
    auto *samples = static_cast<uint32_t *>(alloc_vec(uint64_t{count} * 4));
    auto *deltas = static_cast<uint32_t *>(alloc_vec(uint64_t{count} * 4));
    // The two arrays are used side by side, so the track gets both or neither.
    if (!samples || !deltas) {
        free_vec(samples);
        free_vec(deltas);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        samples[i] = r.be32();
        deltas[i] = r.be32();
    }
    free_vec(track.stts_samples);  // an empty table read before
    free_vec(track.stts_deltas);
    track.stts_samples = samples;
    track.stts_deltas = deltas;
    track.stts_count = count;
}

void read_stsz(bytes::ByteReader r, MP4Track &track)
{
    r.skip(4);
    uint32_t constant = r.be32();
    uint32_t count = r.be32();
    // Only a table must fit in the atom; with a constant size no entries follow the count.
    if (!r.ok() || (constant == 0 && uint64_t{count} * 4 > r.remaining()))
        return;
    // A later "stsz" replaces the earlier one. The fields are reset first so that a failed
    // allocation leaves an empty table instead of a mix of both.
    free_vec(track.sizes);
    track.sizes = nullptr;
    track.size_count = 0;
    track.sample_size = constant;
    if (constant == 0) {
        track.sizes = read_table(r, count);
        track.size_count = track.sizes ? count : 0;
    } else {
        track.size_count = count;
    }
}

// Serves "stco" (32-bit offsets) and "co64" (`wide`), both stored as 64-bit values so that lookups
// need not tell them apart. They share one table: the last one accepted stays, and a rejected one
// leaves the earlier table in place.
void read_chunk_offsets(bytes::ByteReader r, MP4Track &track, bool wide)
{
    r.skip(4);
    uint32_t count = r.be32();
    if (!r.ok() || uint64_t{count} * (wide ? 8 : 4) > r.remaining())
        return;
    auto *offsets = static_cast<uint64_t *>(alloc_vec(uint64_t{count} * 8));
    if (!offsets)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t offset = r.be32();
        if (wide)
            offset = offset << 32 | r.be32();
        offsets[i] = offset;
    }
    free_vec(track.chunk_offsets);
    track.chunk_offsets = offsets;
    track.chunk_count = count;
}

// First chunks must start at 1 or later and rise; a table that breaks this
// is not kept.
void read_stsc(bytes::ByteReader r, MP4Track &track)
{
    r.skip(4);
    uint32_t count = r.be32();
    // Three 32-bit values for each entry, though only two are kept.
    if (!r.ok() || uint64_t{count} * 12 > r.remaining())
        return;
    auto *first = static_cast<uint32_t *>(alloc_vec(uint64_t{count} * 4));
    auto *per = static_cast<uint32_t *>(alloc_vec(uint64_t{count} * 4));
    bool valid = first && per;
    for (uint32_t i = 0; valid && i < count; ++i) {
        first[i] = r.be32();
        per[i] = r.be32();
        r.be32();  // description index
        // sample_offset subtracts neighbouring first chunks without a sign, and subtracts 1 from
        // chunk numbers to index the offsets. A falling or zero value would wrap there.
        valid = first[i] >= 1 && (i == 0 || first[i] > first[i - 1]);
    }
    if (!valid) {
        free_vec(first);
        free_vec(per);
        return;
    }
    free_vec(track.stsc_first_chunk);
    free_vec(track.stsc_samples_per_chunk);
    track.stsc_first_chunk = first;
    track.stsc_samples_per_chunk = per;
    track.stsc_count = count;
}

// Hands one leaf to its parser. `content` is a buffer that read_atoms frees right afterwards, so
// the parsers must copy what they keep.
void read_leaf(MP4Reader &reader, uint32_t type, const uint8_t *content, uint64_t size)
{
    // Tags belong to the file and not to a track, so this comes before the check for a current
    // track.
    if (type == fourcc("meta")) {
        read_meta(content, size, reader.tags);
        return;
    }
    // Track leaves before the first "trak", or past the table, have no track.
    MP4Track *track = reader.current;
    if (!track)
        return;
    bytes::ByteReader r(content, size);
    switch (type) {
    case fourcc("mdhd"):
        read_mdhd(r, *track);
        break;
    case fourcc("stsd"):
        read_stsd(content, size, *track);
        break;
    case fourcc("stts"):
        read_stts(r, *track);
        break;
    case fourcc("stsz"):
        read_stsz(r, *track);
        break;
    case fourcc("stco"):
        read_chunk_offsets(r, *track, false);
        break;
    case fourcc("co64"):
        read_chunk_offsets(r, *track, true);
        break;
    case fourcc("stsc"):
        read_stsc(r, *track);
        break;
    }
}

// Reads the atoms from `start` up to `end`. An atom whose size is below its
// header or past `end`, or whose header cannot be read, ends the container.
void read_atoms(MP4Reader &reader, uint64_t start, uint64_t end, int depth)
{
    for (uint64_t position = start; position < end && end - position >= 8;) {
        uint8_t bytes[16];
        if (!read_at(reader, position, bytes, 8))
            return;
        // A 32-bit size of 1 announces a 64-bit size after the name. Those 8 bytes must be fetched
        // before read_atom_header can parse them.
        bool wide = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
        if (wide && !read_at(reader, position + 8, bytes + 8, 8))
            return;
        bytes::ByteReader header_reader(bytes, wide ? 16 : 8);
        AtomHeader atom;
        // A size of 0 is below the header size and so ends the container too. An accepted size is
        // at most `end - position`, which keeps the sums below from overflowing.
        if (!read_atom_header(header_reader, end - position, atom))
            return;
        uint64_t content = position + atom.header_size;
        if (atom.type == fourcc("trak")) {
            // Cleared first, so that the leaves of a track past the table do not land in the track
            // before it.
            reader.current = nullptr;
            if (reader.track_count < kMaxTracks) {
                reader.current = static_cast<MP4Track *>(alloc_vec(sizeof(MP4Track), true));
                if (!reader.current)
                    return;
                // Entered in the table at once, so mp4reader_close frees the track however its
                // parsing ends.
                reader.tracks[reader.track_count++] = reader.current;
            }
        }
        if (is_container(atom.type)) {
            // The child walk ends where this atom ends, so a child cannot claim bytes of its
            // parent's next atom. A container found at depth 32 is not opened.
            if (depth < kMaxDepth)
                read_atoms(reader, content, position + atom.size, depth + 1);
        } else if (is_kept_leaf(atom.type) && atom.content_size() <= kMaxLeafBytes) {
            // Fits in 32 bits because of the kMaxLeafBytes check.
            auto size = static_cast<uint32_t>(atom.content_size());
            auto *leaf = static_cast<uint8_t *>(alloc_vec(size));
            // When memory or the read fails, only this leaf is lost and the walk goes on behind
            // it.
            if (leaf && read_at(reader, content, leaf, size))
                read_leaf(reader, atom.type, leaf, size);
            free_vec(leaf);
        }
        // Content that was not read is passed by without a read; the next read_at sees the new
        // position and seeks.
        position += atom.size;
    }
}

// Checks the reader and track number for the public calls below, which turn a NULL from here into
// their own failure value.
const MP4Track *track_of(const MP4Reader *reader, int32_t track)
{
    if (!reader || track < 0 || track >= reader->track_count)
        return nullptr;
    return reader->tracks[track];
}

// The file offset of `sample`: its chunk from the sample-to-chunk table,
// the chunk's offset, and the sizes of the chunk's samples before it. False
// when the tables do not place the sample.
bool sample_offset(const MP4Track &track, uint32_t sample, uint64_t &offset)
{
    if (track.stsc_count == 0)
        return false;
    uint64_t total = 0;  // samples before chunk `chunk1`
    uint64_t chunk1 = 1;
    uint64_t per = 0;
    // Finds the entry whose chunks hold the sample. With entries (first chunk 1, 3 samples each)
    // and (first chunk 3, 2 each), sample 7 passes the first range of 2 * 3 = 6 samples, leaving
    // total 6, per 2 and chunk1 3. Then chunk = (7 - 6) / 2 + 3 = 3 and first = 6, so the result
    // is the offset of chunk 3 plus the size of sample 6.
    for (uint32_t entry = 0; entry < track.stsc_count; ++entry) {
        uint64_t chunk2 = track.stsc_first_chunk[entry];
        // For the first entry `per` is still 0, so its range is empty and the loop only loads the
        // entry.
        uint64_t range = (chunk2 - chunk1) * per;
        if (sample < total + range)
            break;
        total += range;
        per = track.stsc_samples_per_chunk[entry];
        chunk1 = chunk2;
    }
    // An entry may state 0 samples per chunk; this guards the division below.
    if (per == 0)
        return false;
    uint64_t chunk = (sample - total) / per + chunk1;
    uint64_t first = total + (chunk - chunk1) * per;
    // Chunk numbers count from 1 and the table from 0. A chunk past the table takes the last
    // offset, and without a table the samples are counted from offset 8.
    if (track.chunk_count == 0)
        offset = 8;
    else
        offset = track.chunk_offsets[chunk > track.chunk_count ? track.chunk_count - 1 : chunk - 1];
    // With a constant size one product replaces the sum over the chunk's earlier samples.
    if (track.sample_size) {
        offset += (sample - first) * track.sample_size;
    } else {
        for (uint64_t s = first; s < sample && s < track.size_count; ++s)
            offset += track.sizes[s];
    }
    return true;
}

}  // namespace

// Returns NULL only when the reader itself cannot be allocated; a file without usable atoms gives
// a reader with no tracks. The callbacks are kept by pointer and must outlive the reader.
MP4Reader *mp4reader_open(MP4Callbacks *callbacks)
{
    auto *reader = static_cast<MP4Reader *>(alloc_vec(sizeof(MP4Reader), true));
    if (!reader)
        return nullptr;
    reader->callbacks = callbacks;
    // The stream's length is not known, so the top level has no real end: a short read or an
    // unusable header stops it.
    read_atoms(*reader, 0, UINT64_MAX, 0);
    return reader;
}

// Releases the tracks, the tags and the reader. Buffers handed out by the other calls are copies
// and stay with the caller.
void mp4reader_close(MP4Reader *reader)
{
    if (!reader)
        return;
    for (int32_t i = 0; i < reader->track_count; ++i)
        free_track(reader->tracks[i]);
    free_tags(reader->tags);
    free_vec(reader);
}

int32_t mp4reader_track_count(const MP4Reader *reader) { return reader ? reader->track_count : 0; }

// Gives the caller a copy to release with free_vec. The result is 0 on success and 1 for a bad
// track or when memory runs out.
int32_t mp4reader_decoder_config(const MP4Reader *reader, int32_t track, uint8_t **buffer, uint32_t *length)
{
    *buffer = nullptr;
    *length = 0;
    const MP4Track *t = track_of(reader, track);
    if (!t)
        return 1;
    // A track without a configuration is not an error: the result is 0 with a NULL buffer and
    // length 0.
    if (!t->config)
        return 0;
    *buffer = static_cast<uint8_t *>(alloc_vec(t->config_length));
    if (!*buffer)
        return 1;
    memcpy(*buffer, t->config, t->config_length);
    *length = t->config_length;
    return 0;
}

// Sums the runs of the time table, not the size table. The sum is formed in 64 bits and capped at
// INT32_MAX; a bad track gives 0.
int32_t mp4reader_sample_count(const MP4Reader *reader, int32_t track)
{
    const MP4Track *t = track_of(reader, track);
    uint64_t total = 0;
    for (uint32_t i = 0; t && i < t->stts_count; ++i)
        total += t->stts_samples[i];
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

uint32_t mp4reader_timescale(const MP4Reader *reader, int32_t track)
{
    const MP4Track *t = track_of(reader, track);
    return t ? t->timescale : 0;
}

// In timescale units, so divide by mp4reader_timescale for seconds, after checking that it is not
// 0. UINT64_MAX stands for an unknown length.
uint64_t mp4reader_track_duration(const MP4Reader *reader, int32_t track)
{
    const MP4Track *t = track_of(reader, track);
    return t ? t->duration : 0;
}

uint32_t mp4reader_avg_bitrate(const MP4Reader *reader, int32_t track)
{
    const MP4Track *t = track_of(reader, track);
    return t ? t->avg_bitrate : 0;
}

// Finds the sample that covers `time` and sets `start` to the time at which it begins. With runs
// of 2 samples of 1024 and 3 of 512, time 2600 passes the first run (start 2048, index 2); then
// (2600 - 2048) / 512 = 1, so the result is sample 3 with start 2560.
int32_t mp4reader_sample_at(const MP4Reader *reader, int32_t track, uint64_t time, uint64_t *start)
{
    const MP4Track *t = track_of(reader, track);
    *start = 0;
    uint64_t index = 0;
    for (uint32_t i = 0; t && i < t->stts_count; ++i) {
        uint64_t count = t->stts_samples[i];
        uint64_t delta = t->stts_deltas[i];
        if (time < *start + count * delta) {  // so delta is not 0
            uint64_t within = (time - *start) / delta;
            *start += within * delta;
            index += within;
            break;
        }
        *start += count * delta;
        index += count;
    }
    // A time past the last run gives the sample count itself, one past the last sample, with
    // `start` at the end of the runs.
    int32_t total = mp4reader_sample_count(reader, track);
    return index > static_cast<uint64_t>(total) ? total : static_cast<int32_t>(index);
}

// Returns the sample's size and a buffer that the caller must free, or 0 with a NULL buffer. The
// reader is not const because reading moves the stream position.
uint32_t mp4reader_read_sample(MP4Reader *reader, int32_t track, int32_t sample, uint8_t **buffer, uint32_t *length)
{
    *buffer = nullptr;
    *length = 0;
    const MP4Track *t = track_of(reader, track);
    if (!t || sample < 0)
        return 0;
    auto s = static_cast<uint32_t>(sample);
    // A sample outside the size table gets size 0 and is refused below.
    uint32_t size = t->sample_size ? t->sample_size : s < t->size_count ? t->sizes[s] : 0;
    uint64_t offset;
    if (size == 0 || size > kMaxSampleBytes || !sample_offset(*t, s, offset))
        return 0;
    auto *bytes = static_cast<uint8_t *>(alloc_vec(size));
    if (!bytes)
        return 0;
    if (!read_at(*reader, offset, bytes, size)) {
        free_vec(bytes);
        return 0;
    }
    *buffer = bytes;
    *length = size;
    return size;
}

// `value` receives a copy for the caller to free. It is NULL, with result 0, when there is no
// reader, no such tag or no memory.
int32_t mp4reader_get_tag(const MP4Reader *reader, const char *name, char **value)
{
    const char *found = reader ? find_tag(reader->tags, name) : nullptr;
    *value = found ? copy_text(found) : nullptr;
    return *value ? 1 : 0;
}

}  // namespace zb::aac
