#!/usr/bin/env bash
# Reads what one run under valgrind's memcheck left (its exit code and
# valgrind's log) and tells what it means:
#   exit 0  checked, nothing to report (the player's own exit codes included:
#           a refused or damaged file is not memcheck's business)
#   exit 1  a finding: valgrind reported an error, the run died by a signal,
#           or valgrind did not see the program to its end (no log, or a log
#           without its closing ERROR SUMMARY: valgrind itself did not run, or
#           was killed); one line on standard output says which, where the
#           exit code alone does not
#   exit 2  not checked: valgrind stopped at an instruction it does not know,
#           inside a system library, with nothing reported before; one line
#           on standard output says where
# valgrind gives up on an instruction that its decoder lacks (on processors
# that do not report it, say) by raising SIGILL in the program, and its log
# then also lists the heap at that moment, blocks "possibly lost" and an
# ERROR SUMMARY among them; those are not findings. An error, an
# uninitialised value or a lost block that it reported before that stop is
# one, and so is the same stop in the project's own code, or in code whose
# place the log does not name.
#   scripts/valgrind_verdict.sh EXIT_CODE LOG [REPORTED_EXIT_CODE (default 99)]
set -euo pipefail

code=$1 log=$2 reported=${3:-99}
readonly kSigill=$((128 + 4))
readonly kStop='valgrind: Unrecognised instruction at address'

[ "$code" -eq "$reported" ] && exit 1
if ! grep -q '^==[0-9]*== ERROR SUMMARY: ' "$log" 2>/dev/null; then
  echo "valgrind did not see the program to its end: its log holds no ERROR SUMMARY"
  exit 1
fi
[ "$code" -le 128 ] && exit 0
[ "$code" -eq $kSigill ] || exit 1

# The frame valgrind names right after its "Unrecognised instruction" line:
#   ==5932==    at 0xC4F5522: hwy::platform::TimerResolution() (in /usr/lib/x86_64-linux-gnu/libhwy.so.1.0.3)
frame=$(sed -n "/$kStop/{n;p;q}" "$log")
[[ "$frame" =~ at\ 0x[0-9A-Fa-f]+:\ (.*)\ \(in\ ((/usr)?/lib(64)?/[^\)]+)\)$ ]] || exit 1
function=${BASH_REMATCH[1]} object=${BASH_REMATCH[2]}

# What valgrind reported before its stop: the first line of each of
# memcheck's reports (an invalid access or free, a use of an uninitialised
# value, memory lost, a bad argument).
findings=$(sed -n "/$kStop/q;p" "$log" | grep -E '^==[0-9]+== (Invalid |Mismatched |Conditional jump |Use of uninitialised |Syscall param |Source and destination overlap|Argument .* of function |Jump to the invalid address|.* bytes in .* blocks are .* lost )' || true)
if [ -n "$findings" ]; then
  echo "valgrind reported before it stopped: ${findings%%$'\n'*}"
  exit 1
fi

bytes=$(sed -n 's/^vex amd64->IR: unhandled instruction bytes: \(0x[0-9A-Fa-f]* 0x[0-9A-Fa-f]* 0x[0-9A-Fa-f]*\).*/\1/p' "$log" | head -n 1)
echo "valgrind does not know the instruction ${bytes:-?} in $function of $object"
exit 2
