// The True Audio tag reader alone: each input is a file whose ID3v1 block
// and ID3v2 tag are read as the open reads them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "frame/library.h"
#include "id3_reader.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    IExec = zb::platform::exec();
    std::vector<uint8_t> image(data, data + size);
    auto info = std::make_unique<zb::tta::tta_file_info>();
    info->stream_file = fmemopen(image.empty() ? nullptr : image.data(), image.size(), "rb");
    if (!info->stream_file)
        return 0;
    info->file_size = size;
    zb::tta::tta_read_tags(*info);
    fclose(info->stream_file);
    return 0;
}
