// dravik-run started by mpirun for a test (the test executable defines DRAVIK_MPIEXEC and
// DRAVIK_RUN_PATH): the processes on this machine, over shared memory and loopback only, with the
// working directory the test folder and standard output and error in files there. A run is
// bounded: one past its time limit fails the test and is killed with every process it started,
// and so is one still going when the test ends, so that no test hangs or leaves processes behind.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace dravik::testing {

namespace mpi_run_detail {

inline std::string ReadProcFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The processes whose parent is `pid`, and theirs, and so on.
inline std::vector<pid_t> Descendants(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (process, parent)
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t p = std::atoi(entry->d_name);
      if (p <= 0) continue;
      const std::string stat = ReadProcFile("/proc/" + std::to_string(p) + "/stat");
      const std::size_t close = stat.rfind(')');  // the name may hold blanks and brackets
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      if (rest >> state >> parent) parents.emplace_back(p, parent);
    }
    closedir(proc);
  }
  std::vector<pid_t> found{pid};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [p, parent] : parents) {
      if (parent == found[i]) found.push_back(p);
    }
  }
  found.erase(found.begin());
  return found;
}

}  // namespace mpi_run_detail

class MpiRun {
 public:
  // mpirun of `processes` dravik-run processes with `args`, in `dir`.
  MpiRun(const TempDir& dir, int processes, std::vector<std::string> args) : dir_(dir) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.Path().c_str()) != 0) _exit(99);
      const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, STDERR_FILENO);
      const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      // Open MPI's own allocations, still held at the end, are not the program's leaks.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::vector<std::string> line = {DRAVIK_MPIEXEC};
      if (geteuid() == 0) line.push_back("--allow-run-as-root");
      line.insert(line.end(), {"--oversubscribe", "--bind-to", "none"});
      // Shared memory and loopback only, without the cross-memory attach that containers often
      // forbid.
      const char* const mca[][2] = {{"btl", "self,vader"},
                                    {"oob_tcp_if_include", "lo"},
                                    {"btl_vader_single_copy_mechanism", "none"}};
      for (const auto& [key, value] : mca) line.insert(line.end(), {"--mca", key, value});
      line.insert(line.end(),
                  {"-x", "ASAN_OPTIONS", "-np", std::to_string(processes), DRAVIK_RUN_PATH});
      line.insert(line.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : line) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(98);
    }
  }
  MpiRun(const MpiRun&) = delete;
  MpiRun& operator=(const MpiRun&) = delete;
  // A test that ends early leaves nothing running.
  ~MpiRun() {
    if (!done_) Kill();
  }

  // mpirun's exit status; a run still going after `limit` fails the test and is killed with
  // every process it started (status 128 + SIGKILL).
  int Wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "mpirun still running after " << limit.count() << " s; killed";
        return Kill();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Sends mpirun itself a signal, as a user or a batch system would.
  bool Signal(int sig) const { return kill(pid_, sig) == 0; }

  // The dravik-run process of rank `rank`, once mpirun has started it.
  std::optional<pid_t> Rank(int rank) const {
    const std::string mark = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    for (pid_t p : mpi_run_detail::Descendants(pid_)) {
      std::string environ = mpi_run_detail::ReadProcFile("/proc/" + std::to_string(p) + "/environ");
      std::replace(environ.begin(), environ.end(), '\0', '\n');
      if (("\n" + environ).find("\n" + mark + "\n") != std::string::npos) return p;
    }
    return std::nullopt;
  }

  std::string Errors() const { return dir_.Read("stderr.txt"); }
  std::string Output() const { return dir_.Read("stdout.txt"); }

 private:
  // Open MPI puts every process in a group of its own, so they are killed one by one. mpirun and
  // the processes found below it are stopped first, so that none starts another unseen.
  int Kill() {
    kill(pid_, SIGSTOP);
    for (pid_t p : mpi_run_detail::Descendants(pid_)) kill(p, SIGSTOP);
    for (pid_t p : mpi_run_detail::Descendants(pid_)) kill(p, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    done_ = true;
    return 128 + SIGKILL;
  }

  const TempDir& dir_;
  pid_t pid_ = -1;
  bool done_ = false;
};

// The program's messages in what process 0 wrote to standard error (progress lines and mpirun's
// notes left out).
inline std::vector<std::string> Messages(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Dravik: ")) lines.push_back(line);
  }
  return lines;
}

// The exit status of an mpirun of `processes` dravik-run processes with `args` in `dir`, bounded
// by `limit` as MpiRun::Wait is.
inline int MpiRunToEnd(const TempDir& dir, int processes, std::vector<std::string> args,
                       std::chrono::seconds limit) {
  return MpiRun(dir, processes, std::move(args)).Wait(limit);
}

}  // namespace dravik::testing
