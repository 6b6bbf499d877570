// The stop request file: another program, or the user with any text editor, asks a running
// simulation to stop by writing 1 into the file "checkstop". The file lies in the process's
// current directory (the directory the program was started in), not in the model's directory.
//
// The program writes one line holding a 16-bit whole number in print form (a space, the digits,
// a space) ended by CR LF: 0 means no request, 1 a request, any other value no request. The file
// is opened only for the moment of one write or one read, so an outside writer may replace it at
// any time in between.
#pragma once

#include <cstddef>
#include <string_view>

#include "io/atomic_file.h"
#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Name of the stop request file, relative to the current directory.
inline constexpr std::string_view kStopFileName = "checkstop";

// How much of the stop request file a poll reads at most. A value that does not end within
// these bytes is no request, so that a huge file (one endless token, or nothing but separators)
// costs a poll no more than a small one.
inline constexpr std::size_t kStopFileReadLimit = 4096;

// Ends the run after the current iteration at someone's request (the stop request file, a
// front end's command or signal): sets StopRun = 1 and records the request in the run's Outcome.
void RequestStop(Model& m);

// Creates or truncates the stop request file and writes 0 into it: the five bytes space, "0",
// space, CR, LF. The open never waits and never follows a symbolic link in the file's place, and
// anything but a regular file (a directory, a FIFO, a link) is left untouched. When the file cannot
// be written, tells the user once per run (the run's Notices) and returns false; the caller lets
// the run go on, which then cannot be stopped through the file. `ops` are the file system's calls,
// replaced by tests.
bool ResetStop(Model& m, UserPort& port, const FileOps& ops = SystemFileOps());

// Reads the stop request file once, opened as for the reset and no further than
// kStopFileReadLimit bytes. When it holds 1: shows the exit dialog (without waiting for
// the user), asks for the stop (RequestStop) and resets the file to 0. A file that is missing, is
// empty or does not start with a number is no request, and any other value neither; the file is
// then left as it is. A file that exists but cannot be read (no permission, a directory, a FIFO, a
// symbolic link, a read error) is no request either, told to the user once per run. Returns whether
// a request was found. `ops` are the file system's calls, replaced by tests.
bool PollStop(Model& m, UserPort& port, const FileOps& ops = SystemFileOps());

}  // namespace dravik
