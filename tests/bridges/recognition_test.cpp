// What each bridge's test answers, from names and the first header bytes.
// The header handed over is exactly header_len bytes long, so a bridge that
// reads past it shows under the address sanitizer.
#include <vector>

#include "bridge_test_support.h"

namespace {

struct Case {
    const char *bridge;
    const char *path;
    std::vector<uint8_t> header;
    uint32_t header_avail;  // UINT32_MAX: as many as the header holds
    uint32_t expected;
};

std::vector<uint8_t> bytes(const std::string &text) { return {text.begin(), text.end()}; }

// A header of `length` bytes with `mark` at byte 26.
std::vector<uint8_t> soundmon(size_t length, const std::string &mark)
{
    std::vector<uint8_t> header(length, ' ');
    for (size_t i = 0; i < mark.size() && 26 + i < length; ++i)
        header[26 + i] = static_cast<uint8_t>(mark[i]);
    return header;
}

class Recognition : public zb::test::BridgeTest {};

TEST_F(Recognition, AnswersPerBridge)
{
    const Case cases[] = {
        // ZB_PSF: a library of a set is never a song, whatever it holds.
        {"ZB_PSF", "song.psflib", bytes("PSF\x01xxxx"), UINT32_MAX, 0},
        {"ZB_PSF", "song.PSFLIB", bytes("PSF\x01xxxx"), UINT32_MAX, 0},
        {"ZB_PSF", "song.psf", bytes("PS"), UINT32_MAX, 1},
        {"ZB_PSF", "song.psf", bytes("PSF\x02"), UINT32_MAX, 0},
        {"ZB_PSF", "song.xyz", bytes("PSF\x01"), UINT32_MAX, 1},
        {"ZB_PSF", "song.xyz", bytes("PSF"), UINT32_MAX, 0},
        {"ZB_PSF", nullptr, bytes("PSF\x01"), UINT32_MAX, 1},
        // ZB_BS: 30 header bytes at least, the mark at byte 26.
        {"ZB_BS", "tune.bs", soundmon(29, "V.3"), UINT32_MAX, 0},
        {"ZB_BS", "tune.bs", soundmon(30, "V.3"), UINT32_MAX, 2},
        {"ZB_BS", "x", soundmon(30, "V.2"), UINT32_MAX, 2},
        {"ZB_BS", "x", soundmon(30, "BPSM"), UINT32_MAX, 2},
        {"ZB_BS", "x", soundmon(30, "BPS"), UINT32_MAX, 0},
        {"ZB_BS", "tune.bs", soundmon(30, "V.4"), UINT32_MAX, 0},
        // ZB_XMP: a kind of up to four letters before the first or after the last dot.
        {"ZB_XMP", "MOD.dance", {}, UINT32_MAX, 1},
        {"ZB_XMP", "dance.mod", {}, UINT32_MAX, 1},
        {"ZB_XMP", "/music/ab/dance.S3M", {}, UINT32_MAX, 1},
        {"ZB_XMP", "dance.mods", {}, UINT32_MAX, 0},
        {"ZB_XMP", "ab.cdefg", {}, UINT32_MAX, 0},
        {"ZB_XMP", "mod.x/dance", {}, UINT32_MAX, 0},
        {"ZB_XMP", "dance", {}, UINT32_MAX, 0},
        {"ZB_XMP", ".mod", {}, UINT32_MAX, 1},
        {"ZB_XMP", nullptr, {}, UINT32_MAX, 0},
        // ZB_YMAmp: more than 4 header bytes, then the packed mark or the name.
        {"ZB_YMAmp", "tune.gym", bytes("GYMX"), UINT32_MAX, 0},
        {"ZB_YMAmp", "tune.GYM", bytes("12345"), UINT32_MAX, 1},
        {"ZB_YMAmp", "tune.cym", bytes("12345"), UINT32_MAX, 1},
        {"ZB_YMAmp", "tune.bin", bytes("GYMX!"), 3, 0},
        {"ZB_YMAmp", "tune.bin", bytes("GYMX!"), 4, 1},
        {"ZB_YMAmp", nullptr, bytes("GYMX!"), UINT32_MAX, 1},
        // ZB_PSF2: the header decides when there is one, else the name.
        {"ZB_PSF2", "tune.psf", bytes("PSF\x01!"), 4, 0},
        {"ZB_PSF2", "tune.psf", bytes("PSF\x02!"), 4, 2},
        {"ZB_PSF2", "tune.bin", bytes("SPU!!"), 4, 2},
        {"ZB_PSF2", "tune.spu", bytes("xxxxx"), 2, 2},
        {"ZB_PSF2", "tune.PSF", bytes("xxxxx"), 2, 2},
        {"ZB_PSF2", "tune.psflib", bytes("PSF\x02!"), 4, 0},
        {"ZB_PSF2", nullptr, bytes("xxxxx"), 2, 0},
        {"ZB_PSF2", "tune.spu", bytes("SPU!"), 4, 0},
    };
    for (const Case &c : cases) {
        const zb::host::Plugin &bridge = plugin(c.bridge);
        auto length = static_cast<uint32_t>(c.header.size());
        // Its own allocation, so that a read past the end is caught.
        auto header = std::make_unique<uint8_t[]>(length ? length : 1);
        std::copy(c.header.begin(), c.header.end(), header.get());
        uint32_t avail = c.header_avail == UINT32_MAX ? length : c.header_avail;
        EXPECT_EQ(bridge.iface->TestPlayer(bridge.iface, c.path, header.get(), length, avail), c.expected)
            << c.bridge << " on " << (c.path ? c.path : "(no path)") << " with " << length << " header bytes";
    }
}

}  // namespace
