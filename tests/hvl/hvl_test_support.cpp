/*
 * Turns fixture images into tunes with the plug-in's own parser and steps them tick by tick, with
 * memory from the platform's exec that the deleter gives back.
 */
#include "hvl_test_support.h"

#include "hvl_loader.h"
#include "hvl_parser.h"
#include "hvl_replayer.h"
#include "hvl_tables.h"
#include "platform/platform.h"
#include "support/exact_image.h"

namespace zb::hvl::test {

ExecIFace *exec() { return zb::platform::exec(); }

DOSIFace *dos()
{
    // Opened on the first call and shared by later ones; the library and interface stay open until
    // the program ends.
    static DOSIFace *dos = [] {
        Library *library = exec()->OpenLibrary("dos.library", 50);
        return reinterpret_cast<DOSIFace *>(exec()->GetInterface(library, "main", 1, nullptr));
    }();
    return dos;
}

void TuneDeleter::operator()(HvlTune *tune) const { HvlSongFree(tune, exec()); }

TunePtr parse(const zb::fixtures::Bytes &image, int default_stereo)
{
    HvlBuildTables();
    zb::test::ExactImage exact(image);
    // A refused image gives a null pointer, for which unique_ptr does not call the deleter.
    return TunePtr(HvlParseImage(exact.data(), exact.size(), default_stereo, 44100, exec()));
}

TunePtr parse(const zb::fixtures::hvl::Tune &tune) { return parse(zb::fixtures::hvl::image(tune)); }

void run_ticks(HvlTune &tune, int ticks)
{
    for (int i = 0; i < ticks; ++i)
        HvlTick(tune);
}

}  // namespace zb::hvl::test
