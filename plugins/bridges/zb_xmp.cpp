// ZB_XMP: tracker modules recognised by file name, played by an outside
// engine module in a process of its own, from the module's own buffer.
#include <cstring>

#include "bridge_common.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "process_bridge.h"

namespace {

using zb::bridges::ProcessModule;

constexpr uint32_t kOpenMode = 1;
// The sample buffer is the module's, and the message does not carry its
// size: an answer is held to the largest that the protocol knows (ZBPSF.bin's
// buffer), which the module's buffer must hold.
constexpr uint32_t kMaxAnswerBytes = 0x30000;
constexpr ProcessModule kModule = {"ZB_XMP.zbplug", "PROGDIR:Plugins/data/ZB_XMP.bin", "ZB_XMP.bin", 0};

audio_player g_descriptor = zb::make_descriptor({
    .name = "XMP",
    .description = "Extended Module Player",
    .extensions = ".mod,.med",
    .pattern = "#?.(mod|med)",
    .flags = PLAYER_OPENS_PATH,
    .plugin_version = 10100,
});

// Module kinds, matched against a name's prefix or suffix.
constexpr const char *xmp_module_names[] = {
    "chn", "flt",  "st",   "mod",  "wow",  "ac1d", "crb", "fc-m", "fchs", "ims",  "ksm",  "mp",   "np",  "tp",  "pm",
    "pha", "prom", "pru",  "unic", "wn",   "xann", "zen", "dbm",  "digi", "emod", "kris", "modl", "med", "mtn", "okt",
    "sfx", "cd61", "cd81", "dtm",  "fa0x", "flx",  "gtk", "mgt",  "tcb",  "musx", "dsym", "dtt",  "mtp", "669", "alm",
    "dmf", "far",  "fnk",  "imf",  "it",   "liq",  "mdl", "mtm",  "ptm",  "rtm",  "s3m",  "stm",  "ult", "xm",  "amf",
    "gdm", "stx",  "di",   "gmc",  "psm",  "stim", "umx", "amd",  "rad",  "hsc",  "p4x",
};
static_assert(sizeof xmp_module_names / sizeof *xmp_module_names == 71);

constexpr size_t kMaxKindLength = 4;

bool is_module_kind(const char *text, size_t length)
{
    if (length == 0)
        return false;
    for (const char *kind : xmp_module_names)
        if (strlen(kind) == length && IUtility->Strnicmp(text, kind, static_cast<int32_t>(length)) == 0)
            return true;
    return false;
}

// "mod.title" and "title.mod" are both mine: a kind of up to four letters
// before the first dot or after the last one.
uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *, uint32_t, uint32_t)
{
    const char *name = path ? IDOS->FilePart(path) : nullptr;
    if (!name)
        return 0;
    size_t length = strlen(name);
    const char *first_dot = strchr(name, '.');
    const char *last_dot = strrchr(name, '.');
    size_t prefix = first_dot && size_t(first_dot - name) <= kMaxKindLength ? size_t(first_dot - name) : 0;
    size_t suffix_at = last_dot ? size_t(last_dot - name) + 1 : length;
    size_t suffix = last_dot && length - suffix_at <= kMaxKindLength ? length - suffix_at : 0;
    return is_module_kind(name, prefix) || is_module_kind(name + suffix_at, suffix) ? 1 : 0;
}

// The decode divides by the channel count and the player plays at the rate:
// a module that reports neither sensibly is not started.
bool started(const xmp_player_msg *msg)
{
    return msg->return_code == 0 && msg->pcm_buffer && (msg->channel_count == 1 || msg->channel_count == 2) &&
           msg->frequency != 0;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != kOpenMode)
        return 0;
    bool ok = zb::bridges::make_message<xmp_player_msg>(kModule, block);
    auto *msg = zb::bridges::message_of<xmp_player_msg>(block);
    if (ok)
        ok = (msg->path = IUtility->ASPrintf("%s", path ? path : "")) != nullptr;
    // Any loader that takes a file name and gives a segment list serves;
    // LoadSeg is that loader.
    if (!ok || !zb::bridges::outside_module_present(kModule.file) ||
        !zb::bridges::start_module<xmp_player_msg>(kModule, block) || !started(msg))
        return zb::fail_open(self, block);
    zb::fill_block(block,
                   {.frequency = msg->frequency, .channels = msg->channel_count, .play_time_ms = 0, .genre = ""});
    block->pcm_buffer = msg->pcm_buffer;
    if (msg->channel_count == 2)
        block->pcm_right = msg->pcm_buffer + 1;
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *msg = zb::bridges::message_of<xmp_player_msg>(block);
    int64_t bytes = zb::bridges::exchange<xmp_player_msg>(block, kMaxAnswerBytes);
    if (bytes == zb::bridges::kNoAnswer)
        return -1;
    // The samples are in the module's buffer, which goes with the module: an
    // answer that came with the end is gone too.
    if (zb::bridges::module_ended<xmp_player_msg>(block))
        return 0;
    return bytes ? static_cast<int32_t>(bytes / 2 / msg->channel_count) : 0;
}

// The sample buffer is the module's, gone with it.
void release_stream(zb::bridges::ProcessStream<xmp_player_msg> &stream)
{
    zb::bridges::release_message(stream, [](xmp_player_msg &owned) { IExec->FreeVec(owned.path); });
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::BPrime,
    .record = zb::own_stream_record<zb::bridges::ProcessStream<xmp_player_msg>, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, zb::bridges::kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_XMP.zbplug", 1, 1, "19.5.2009", kDefinition);
