// Golden renders kept as one short row per decode call: where the call
// started, the frames it delivered and a CRC-32 of its samples, so that a
// difference names the call and not only the file. A table holds the rows
// of the first calls of each tune and of its last call.
//
// Re-recording is deliberate: with ZB_RECORD_CHECKSUMS=1 the tests print
// their rows, in the table's own format, instead of checking them, and
// fail so that such a run never passes for a check.
#ifndef TESTS_SUPPORT_CALL_CHECKSUMS_H
#define TESTS_SUPPORT_CALL_CHECKSUMS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/stream.h"

namespace zb::test {

// Whether ZB_RECORD_CHECKSUMS=1 asks for the rows to be printed.
bool recording_checksums();

// tests/checksums/<table>.tsv in the source tree.
std::string checksum_table_path(const std::string &table);

// CRC-32 of `count` samples as little-endian bytes: the same value on every
// machine.
uint32_t samples_crc(const int16_t *samples, size_t count);

// The rows kept of the first calls; the last call's row follows them.
constexpr uint32_t kChecksumFirstCalls = 64;

struct CallRow {
    uint32_t call = 0;
    uint64_t position = 0;  // frames delivered by the calls before
    int32_t frames = 0;
    uint32_t crc = 0;  // CRC-32 of the samples as little-endian bytes
    // On the last row only: "end" when the stream answered 0 after it,
    // "cap" when the render stopped there at its bound.
    std::string last;
    bool operator==(const CallRow &) const = default;
};

// Decodes `stream` until its 0, or until `cap_frames` frames were
// delivered; the rows of the first calls (of those there were) and of the
// last.
std::vector<CallRow> render_call_rows(host::Stream &stream, uint64_t cap_frames);

// The rows one table (tests/checksums/<table>.tsv) keeps of `tune`.
std::vector<CallRow> recorded_call_rows(const std::string &table, const std::string &tune);

// A table's lines for `tune`.
std::string format_call_rows(const std::string &tune, const std::vector<CallRow> &rows);

// Checks `rows` of `tune` against the table (or prints them when
// recording), failing the running test with the first call that differs.
void check_call_rows(const std::string &table, const std::string &tune, const std::vector<CallRow> &rows);

}  // namespace zb::test

#endif
