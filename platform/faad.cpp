// faad.library: the platform's AAC decoder, reaching the system's FAAD2.
// Lengths and rates cross as 32-bit values and become the library's longs
// here.
#include "platform/faad.h"

#include <neaacdec.h>

#include <cstring>

#include "headroom/headroom.h"
#include "internal.h"

// Adapts FAAD2 to a table of functions with fixed-width types, which faad_interface() returns.
// Open() creates a FaadDecoder that carries the library's handle through the other calls; settings
// may then be read and written back before Init2() prepares the stream, Decode() turns its frames
// into samples, and Close() ends it. AudioSpecificConfig() works without a decoder. Open(),
// Init2() and Decode() check for free memory before they enter the library, and report a shortage
// as an ordinary failure.
static_assert(sizeof(NeAACDecFrameInfo::channel_position) == FAAD_MAX_CHANNELS);
// Decode() passes channel positions on untranslated, so both sets of constants must have the same
// values. A mismatch stops the build.
static_assert(FAAD_FRONT_CHANNEL_CENTER == FRONT_CHANNEL_CENTER && FAAD_FRONT_CHANNEL_LEFT == FRONT_CHANNEL_LEFT &&
              FAAD_FRONT_CHANNEL_RIGHT == FRONT_CHANNEL_RIGHT && FAAD_SIDE_CHANNEL_LEFT == SIDE_CHANNEL_LEFT &&
              FAAD_SIDE_CHANNEL_RIGHT == SIDE_CHANNEL_RIGHT && FAAD_BACK_CHANNEL_LEFT == BACK_CHANNEL_LEFT &&
              FAAD_BACK_CHANNEL_RIGHT == BACK_CHANNEL_RIGHT && FAAD_BACK_CHANNEL_CENTER == BACK_CHANNEL_CENTER &&
              FAAD_LFE_CHANNEL == LFE_CHANNEL && FAAD_UNKNOWN_CHANNEL == UNKNOWN_CHANNEL);

// Allocated as cleared raw memory by alloc_vec() and released by free_vec(): no constructor or
// destructor runs, so members must not need one.
struct FaadDecoder {
    NeAACDecHandle faad;
    FaadConfiguration settings;  // the caller's copy of the library's settings
};

namespace zb::platform {
namespace {

// FAAD2 does not check every allocation of its own, and writes into what it
// did not get: the calls that allocate (the open, the set-up, a decode, the
// first of which builds the channels' state) are made only while this much
// room is left. Measured: its whole state for eight channels, or for SBR
// and parametric stereo, stays under 512 KiB, its stack under 64 KiB.
constexpr size_t kCallBytes = size_t{1} << 20;

int8_t AudioSpecificConfig(uint8_t *buffer, uint32_t length, FaadAudioSpecificConfig *info)
{
    // Starts zeroed, so a field the library leaves unset reaches the caller as 0. The fields are
    // copied even when the result reports an error.
    mp4AudioSpecificConfig config{};
    char result = NeAACDecAudioSpecificConfig(buffer, length, &config);
    if (info) {
        info->objectTypeIndex = config.objectTypeIndex;
        info->samplingFrequencyIndex = config.samplingFrequencyIndex;
        info->samplingFrequency = static_cast<uint32_t>(config.samplingFrequency);
        info->channelsConfiguration = config.channelsConfiguration;
    }
    return static_cast<int8_t>(result);
}

FaadDecoder *Open()
{
    // The memory check comes first; without the room, neither the decoder nor the library's state
    // is allocated.
    auto *decoder = headroom::available(kCallBytes)
                        ? static_cast<FaadDecoder *>(alloc_vec(sizeof(FaadDecoder), MEMF_CLEAR))
                        : nullptr;
    if (!decoder)
        return nullptr;
    decoder->faad = NeAACDecOpen();
    if (!decoder->faad) {
        // The wrapper is freed here, so a FaadDecoder that reaches a caller has a valid library
        // handle. The other functions rely on that and do not check it.
        free_vec(decoder);
        return nullptr;
    }
    return decoder;
}

// Refreshes the decoder's own copy and returns a pointer to it, valid until Close(). Edits have no
// effect until SetConfiguration(), and another call here overwrites them.
FaadConfiguration *GetCurrentConfiguration(FaadDecoder *decoder)
{
    NeAACDecConfigurationPtr current = NeAACDecGetCurrentConfiguration(decoder->faad);
    FaadConfiguration &settings = decoder->settings;
    settings.defObjectType = current->defObjectType;
    settings.defSampleRate = static_cast<uint32_t>(current->defSampleRate);
    settings.outputFormat = current->outputFormat;
    settings.downMatrix = current->downMatrix;
    settings.useOldADTSFormat = current->useOldADTSFormat;
    settings.dontUpSampleImplicitSBR = current->dontUpSampleImplicitSBR;
    return &settings;
}

uint8_t SetConfiguration(FaadDecoder *decoder, FaadConfiguration *settings)
{
    // The library's own structure is changed in place, so any setting that is not copied here
    // keeps its present value.
    NeAACDecConfigurationPtr current = NeAACDecGetCurrentConfiguration(decoder->faad);
    current->defObjectType = settings->defObjectType;
    current->defSampleRate = settings->defSampleRate;
    current->outputFormat = settings->outputFormat;
    current->downMatrix = settings->downMatrix;
    current->useOldADTSFormat = settings->useOldADTSFormat;
    current->dontUpSampleImplicitSBR = settings->dontUpSampleImplicitSBR;
    return NeAACDecSetConfiguration(decoder->faad, current);
}

int8_t Init2(FaadDecoder *decoder, uint8_t *config, uint32_t length, uint32_t *rate, uint8_t *channels)
{
    // The library writes an unsigned long, which can be wider than the caller's 32-bit rate, so it
    // gets a local variable to write to.
    unsigned long library_rate = 0;
    unsigned char library_channels = 0;
    // On this early return the caller's rate and channels are left unset, so the result has to be
    // checked before they are used.
    if (!headroom::available(kCallBytes))
        return -1;
    char result = NeAACDecInit2(decoder->faad, config, length, &library_rate, &library_channels);
    *rate = static_cast<uint32_t>(library_rate);
    *channels = library_channels;
    return static_cast<int8_t>(result);
}

void *Decode(FaadDecoder *decoder, FaadFrameInfo *info, uint8_t *buffer, uint32_t length)
{
    if (!headroom::available(kCallBytes)) {
        *info = FaadFrameInfo{};
        // The rest of the info is zeroed, so a caller sees no bytes consumed and no samples, as
        // well as the error.
        info->error = FAAD_ERROR_NO_MEMORY;
        return nullptr;
    }
    NeAACDecFrameInfo frame{};
    // The samples lie in a buffer that the library owns: the caller must not free it, and has to
    // use or copy it before the next decode or Close().
    void *samples = NeAACDecDecode(decoder->faad, &frame, buffer, length);
    info->bytesconsumed = static_cast<uint32_t>(frame.bytesconsumed);
    info->samples = static_cast<uint32_t>(frame.samples);
    info->channels = frame.channels;
    info->error = frame.error;
    info->samplerate = static_cast<uint32_t>(frame.samplerate);
    // A plain byte copy works because the library's array is asserted above to be
    // FAAD_MAX_CHANNELS bytes long.
    memcpy(info->channel_position, frame.channel_position, sizeof info->channel_position);
    return samples;
}

void PostSeekReset(FaadDecoder *decoder, int32_t frame) { NeAACDecPostSeekReset(decoder->faad, frame); }

void Close(FaadDecoder *decoder)
{
    if (!decoder)
        return;
    // The library's state goes first, since its handle is stored in the memory freed next.
    NeAACDecClose(decoder->faad);
    free_vec(decoder);
}

FaadIFace g_faad = [] {
    FaadIFace faad{};
    faad.NeAACDecAudioSpecificConfig = AudioSpecificConfig;
    faad.NeAACDecOpen = Open;
    faad.NeAACDecGetCurrentConfiguration = GetCurrentConfiguration;
    faad.NeAACDecSetConfiguration = SetConfiguration;
    faad.NeAACDecInit2 = Init2;
    faad.NeAACDecDecode = Decode;
    faad.NeAACDecPostSeekReset = PostSeekReset;
    faad.NeAACDecClose = Close;
    return faad;
}();

}  // namespace

Interface *faad_interface() { return reinterpret_cast<Interface *>(&g_faad); }

}  // namespace zb::platform
