/*
 * Turns a decode run into short rows and holds them against a recorded table. A test passes the
 * rows from render_call_rows to check_call_rows, which prints them when recording and otherwise
 * reads the table through recorded_call_rows. Printed and compared rows both go through
 * format_row, so a printed row can be pasted into the table and a failure shows lines as the table
 * has them.
 */
#include "support/call_checksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_paths.h"

namespace zb::test {

bool recording_checksums()
{
    const char *value = std::getenv("ZB_RECORD_CHECKSUMS");
    return value && std::string(value) == "1";
}

std::string checksum_table_path(const std::string &table)
{
    return source_dir() + "/tests/checksums/" + table + ".tsv";
}

uint32_t samples_crc(const int16_t *samples, size_t count)
{
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // Going through uint16_t gives a negative sample its two's complement bits: -2 becomes
        // 0xFFFE and is stored as FE, FF.
        auto sample = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(sample);
        bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

namespace {

std::string format_row(const std::string &tune, const CallRow &row)
{
    // The numbers need at most 53 characters (four tabs, then 10 + 20 + 11 + 8). The tune and the
    // end mark, which have no fixed length, are joined outside the buffer and cannot be cut.
    char line[160];
    snprintf(line, sizeof line, "\t%" PRIu32 "\t%" PRIu64 "\t%" PRId32 "\t%08" PRIx32, row.call, row.position,
             row.frames, row.crc);
    return tune + line + (row.last.empty() ? "" : "\t" + row.last);
}

}  // namespace

std::vector<CallRow> render_call_rows(host::Stream &stream, uint64_t cap_frames)
{
    std::vector<CallRow> rows;
    std::vector<int16_t> samples;
    uint64_t position = 0;
    for (uint32_t call = 0;; ++call) {
        // Emptied before each call, so that the CRC covers the samples of this call alone.
        samples.clear();
        int32_t frames = stream.decode(samples);
        if (frames <= 0) {
            // A stream that ends on its first call has no row to mark and gives an empty list.
            if (!rows.empty())
                rows.back().last = "end";
            return rows;
        }
        CallRow row{call, position, frames, samples_crc(samples.data(), samples.size()), ""};
        position += static_cast<uint64_t>(frames);
        // Calls 0 to 63 are appended. Call 64 finds 64 rows and is appended too; from call 65 on
        // there are 65 rows, and the newest call overwrites the last one. The list thus never
        // grows past 65 rows and its last row is the latest call.
        if (call < kChecksumFirstCalls || rows.size() == kChecksumFirstCalls)
            rows.push_back(row);
        else
            rows.back() = row;
        // Tested after the row is stored, so the call that crosses the bound is kept whole: with a
        // cap of 1000 and calls of 400 frames, the render stops after the third call, at 1200.
        if (position >= cap_frames) {
            rows.back().last = "cap";
            return rows;
        }
    }
}

std::vector<CallRow> recorded_call_rows(const std::string &table, const std::string &tune)
{
    std::vector<CallRow> rows;
    // A file that cannot be opened reads as one without lines; the empty result then fails in
    // check_call_rows.
    std::ifstream file(checksum_table_path(table));
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, crc;
        CallRow row;
        // Read up to the tab, so a tune's name may contain spaces; the columns after it may not.
        std::getline(fields, name, '\t');
        if (name != tune)
            continue;
        // The CRC is taken as text because it is hexadecimal without a prefix. On a row without an
        // end mark the last read fails and leaves `last` empty.
        fields >> row.call >> row.position >> row.frames >> crc >> row.last;
        row.crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
        rows.push_back(row);
    }
    return rows;
}

std::string format_call_rows(const std::string &tune, const std::vector<CallRow> &rows)
{
    std::string text;
    for (const CallRow &row : rows)
        text += format_row(tune, row) + "\n";
    return text;
}

void check_call_rows(const std::string &table, const std::string &tune, const std::vector<CallRow> &rows)
{
    if (recording_checksums()) {
        printf("%s", format_call_rows(tune, rows).c_str());
        ADD_FAILURE() << "ZB_RECORD_CHECKSUMS=1: rows of " << tune << " printed for " << checksum_table_path(table)
                      << ", not checked";
        return;
    }
    std::vector<CallRow> recorded = recorded_call_rows(table, tune);
    // ASSERT leaves this function only; the calling test goes on after it.
    ASSERT_FALSE(recorded.empty()) << "no rows of " << tune << " in " << checksum_table_path(table)
                                   << " (record them with ZB_RECORD_CHECKSUMS=1)";
    // Runs to the longer of the two lists, so a row that one side lacks is compared as "(none)"
    // and fails.
    for (size_t i = 0; i < std::max(rows.size(), recorded.size()); ++i) {
        std::string want = i < recorded.size() ? format_row(tune, recorded[i]) : "(none)";
        std::string got = i < rows.size() ? format_row(tune, rows[i]) : "(none)";
        ASSERT_EQ(got, want) << "the first decode call that differs from " << checksum_table_path(table)
                             << " (columns: tune, call, position, frames, crc32, end or cap)";
    }
}

}  // namespace zb::test
