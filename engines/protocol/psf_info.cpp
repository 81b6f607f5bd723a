/*
 * Releases a psf_info and its tag chain, reading each next pointer before its tag goes.
 */
#include "engines/protocol.h"

void psf_free_info(psf_info *info, void (*release)(void *memory))
{
    if (!info)
        return;
    for (psf_tag *tag = info->tags; tag;) {
        psf_tag *next = tag->next;
        release(tag->key);
        release(tag->value);
        release(tag);
        tag = next;
    }
    release(info);
}
