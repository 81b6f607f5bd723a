// zbplay's text never goes into its WAV. When standard error is the
// output's file (the same device and inode, by any name: `-o - > out.wav
// 2>&1`, `-o out.wav >> out.wav 2>&1`, `-o /proc/self/fd/2`), nothing at all
// is written to standard error, by zbplay or a plug-in: standard error
// becomes /dev/null, and the exit code alone tells how the run ended.
#ifndef HOST_TEXT_OUT_OF_OUTPUT_H
#define HOST_TEXT_OUT_OF_OUTPUT_H

#include <string>

namespace zb::host {

// Looks before anything is opened or said, at the file that `output`
// names ("-": standard output's). Returns the name to open the output by:
// `output`, unless the name led to the file through standard error's own
// descriptor (/dev/stderr, /proc/self/fd/2), which now leads to /dev/null;
// then a name that still leads to the file. "" when standard error could
// not be taken off the file (no /dev/null): nothing may be written then.
std::string keep_text_out_of(const std::string &output);

// Takes standard error off its file, onto /dev/null; for an output that
// turns out to be standard error's file once it is open. False as above.
bool mute_standard_error();

}  // namespace zb::host

#endif
