// Every way a zbplay run ends: its exit code and what it means. The one
// table that zbplay's code returns from, that `--help` lists and that the
// README's usage block shows.
#ifndef HOST_EXIT_CODES_H
#define HOST_EXIT_CODES_H

#include <string_view>

namespace zb::host {

struct ExitCode {
    int code;
    std::string_view meaning;
};

namespace exit_codes {

inline constexpr ExitCode kDone{0, "done"};
inline constexpr ExitCode kUsage{1, "usage: a bad option or value, not one FILE, a sub-song past the file's count"};
inline constexpr ExitCode kFileMissing{2, "FILE missing, a folder, not a regular file or not readable"};
inline constexpr ExitCode kNoPlugin{3, "no plug-in plays FILE (or none has the name -p gives)"};
inline constexpr ExitCode kOpenFailed{4, "open failed (also a file too large, a rate no WAV holds, or not enough "
                                         "memory)"};
inline constexpr ExitCode kNotWritten{5, "output not written: a write failed, or the output is the input, an existing "
                                         "file that is not a WAV (without -o: any file), a file another zbplay "
                                         "writes, or a terminal (-o - or its name)"};
inline constexpr ExitCode kNoPluginFolder{6, "no plug-in folder, or none in it that opens (or not the one -p names)"};
inline constexpr ExitCode kSeekPastEnd{7, "seek past the end"};
inline constexpr ExitCode kNoSound{8, "no sound in FILE"};
inline constexpr ExitCode kDecodeError{9, "decode error (the WAV holds what came before)"};
// A stop signal ends the run with 128 + the signal's number.
inline constexpr ExitCode kStopped{128, "stopped by signal N: 129 SIGHUP, 130 SIGINT, 143 SIGTERM (the WAV holds "
                                        "what was written)"};

// In the order `--help` lists them.
inline constexpr ExitCode kAll[] = {kDone,           kUsage,       kFileMissing, kNoPlugin,    kOpenFailed, kNotWritten,
                                    kNoPluginFolder, kSeekPastEnd, kNoSound,     kDecodeError, kStopped};

}  // namespace exit_codes

}  // namespace zb::host

#endif
