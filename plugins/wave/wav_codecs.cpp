// The format-tag table, searched in this order.
#include "wav_codec.h"
#include "wav_g72x.h"
#include "wav_gsm.h"
#include "wav_ima.h"
#include "wav_msadpcm.h"
#include "wav_pcm.h"

// find_codec stops at tag 0, so the closing row must stay last. A null `free` means a single
// FreeVec of `codec_state`, which suits only a state that owns nothing else; the GSM state owns a
// buffer and a decoder.
const wav_codec wav_codecs[] = {
    {0x0001, wav_pcm_init, nullptr, wav_pcm_decode, nullptr},
    {0x0011, wav_ima_init, nullptr, wav_decode_blocks, wav_ima_decode},
    {0x0002, wav_msadpcm_init, nullptr, wav_decode_blocks, wav_msadpcm_decode},
    {0x0003, wav_float_init, nullptr, nullptr, nullptr},
    {0x0006, wav_law_init, nullptr, wav_alaw_decode, nullptr},
    {0x0007, wav_law_init, nullptr, wav_ulaw_decode, nullptr},
    {0x0031, wav_gsm_init, wav_gsm_free, wav_decode_blocks, wav_gsm_decode},
    {0x0040, wav_g72x_init, nullptr, wav_decode_blocks, wav_g72x_decode},
    {0x0014, wav_g72x_init, nullptr, wav_decode_blocks, wav_g72x_decode},
    {0, nullptr, nullptr, nullptr, nullptr},
};
