#pragma once
// Runs the built helper as a child process and collects what it answers.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace korvane_test {

struct ChildResult {
    int status = -1; // exit status; -1 when the child did not exit normally
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// Where one standard descriptor of the child goes.
struct Stream {
    enum class Kind {
        inherited, // this process's own
        pipe,      // a pipe whose other end this process holds
        closed,    // closed in the child
        file,      // the file at path: read-only for input, write-only for output
        readerGone, // output: a pipe whose reading end is closed before the child starts
        descriptor, // a descriptor of this process, fd
    };
    Kind kind = Kind::inherited;
    std::string path = {};
    int fd = -1;
};

struct ChildStreams {
    Stream in{Stream::Kind::inherited};
    Stream out{Stream::Kind::pipe};
    Stream err{Stream::Kind::pipe};
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// A helper that was started; the pipe ends are this process's (-1 where there is no pipe).
struct RunningChild {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts the helper with these arguments and standard descriptors, with the given variables set
// on top of this process's environment, and DISPLAY empty unless given; under the wrapper
// command when there is one.
RunningChild startHelper(const std::vector<std::string>& arguments, const ChildStreams& streams,
                         const Environment& environment = {}, const std::vector<std::string>& wrapper = {});
// Closes this process's end of the helper's input, reads its output pipes to their end and
// waits for it to end.
ChildResult finishHelper(RunningChild& child);

// Runs the helper to its end with its output and errors collected.
ChildResult runHelper(const std::vector<std::string>& arguments, const Environment& environment = {},
                      const std::vector<std::string>& wrapper = {});

} // namespace korvane_test
