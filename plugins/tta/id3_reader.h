// The song texts of a True Audio file: an ID3v1 block in its last 128 bytes
// and an ID3v2 tag at its start, whose length is where the audio begins.
#ifndef PLUGINS_TTA_ID3_READER_H
#define PLUGINS_TTA_ID3_READER_H

#include "tta_file.h"

namespace zb::tta {

// Reads the tags of the open `info.stream_file` (of `info.file_size` bytes)
// into the tag fields, ID3v2 texts replacing ID3v1 texts. 0 with the file
// positioned at `audio_offset`; -1 with `error_state` set when the tags
// cannot be read. No memory for the ID3v2 body records TTA_ERR_MEMORY and
// skips its frames.
int tta_read_tags(tta_file_info &info);

}  // namespace zb::tta

#endif
