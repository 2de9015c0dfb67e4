// Git access: runs the git tool as a child process and reads what it prints.
#include "drivers/git.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/text.h"

extern char** environ;

namespace {

struct ProcessOutput {
  bool succeeded = false;  // exited normally with code 0
  std::string out;
  std::string err;
};

std::string system_error_text(int code) { return std::generic_category().message(code); }

Error run_failure(int code) { return Error{"failed to run git: " + system_error_text(code)}; }

// Owns one file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Moves a descriptor above the standard streams. A caller running with stdin or stdout closed
// would otherwise get a pipe end numbered 0, 1 or 2, where the child's own redirections could
// overwrite it before git starts.
int move_above_stdio(int fd) {
  if (fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// Both ends are close-on-exec: the child keeps only the copies placed on its stdout and
// stderr, so the parent sees end-of-file as soon as git exits.
std::optional<Pipe> open_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Pipe pipe{UniqueFd(move_above_stdio(fds[0])), UniqueFd(move_above_stdio(fds[1]))};
  if (!pipe.read_end.is_open() || !pipe.write_end.is_open()) return std::nullopt;
  return pipe;
}

bool is_executable_file(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Searches PATH here, from the caller's working directory, rather than in the child after it
// has entered the repository: an empty or "." entry in PATH must never run an executable named
// "git" that the inspected repository itself contains.
Result<std::string> find_git() {
  const char* path_variable = std::getenv("PATH");
  std::string_view search = path_variable ? path_variable : "/bin:/usr/bin";
  while (true) {
    size_t colon = search.find(':');
    std::string_view entry = search.substr(0, colon);
    std::string candidate = (entry.empty() ? std::string(".") : std::string(entry)) + "/git";
    if (is_executable_file(candidate)) {
      std::error_code error;
      std::filesystem::path absolute = std::filesystem::absolute(candidate, error);
      if (error) return run_failure(error.value());
      return absolute.string();
    }
    if (colon == std::string_view::npos) break;
    search.remove_prefix(colon + 1);
  }
  return run_failure(ENOENT);
}

// Checked before spawning so that a missing repository gets a plain message of its own.
int check_directory(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Starts git with stdin, stdout and stderr on the given descriptors (stdin and stderr on
// /dev/null where -1), and the repository as its working directory. Returns 0 or an errno value.
int spawn_git(const std::string& git, const std::string& directory,
              const std::vector<std::string>& args, int in_fd, int out_fd, int err_fd,
              pid_t& pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("git"));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int rc = posix_spawn_file_actions_init(&actions)) return rc;
  if (int rc = posix_spawnattr_init(&attributes)) {
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  // The caller may ignore SIGPIPE or block signals (CPython ignores SIGPIPE); git gets the
  // defaults it expects.
  sigset_t default_signals;
  sigset_t no_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigemptyset(&no_signals);

  int rc = in_fd < 0
               ? posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)
               : posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  if (!rc) rc = posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (!rc) {
    rc = err_fd < 0 ? posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                                       O_WRONLY, 0)
                    : posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  }
  if (!rc) rc = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  if (!rc) rc = posix_spawnattr_setsigdefault(&attributes, &default_signals);
  if (!rc) rc = posix_spawnattr_setsigmask(&attributes, &no_signals);
  if (!rc) {
    rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  if (!rc) rc = posix_spawn(&pid, git.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// Drains both pipes together: reading one to its end first would deadlock as soon as git
// filled the other pipe and blocked writing to it. Returns 0 or an errno value.
int read_both(UniqueFd& out_fd, UniqueFd& err_fd, ProcessOutput& output) {
  UniqueFd* fds[2] = {&out_fd, &err_fd};
  std::string* sinks[2] = {&output.out, &output.err};
  char buffer[65536];
  while (out_fd.is_open() || err_fd.is_open()) {
    pollfd polled[2];
    int which[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i]->is_open()) continue;
      polled[count] = pollfd{fds[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    if (poll(polled, count, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (polled[k].revents == 0) continue;
      int i = which[k];
      ssize_t n = read(fds[i]->get(), buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        fds[i]->reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        return errno;
      }
    }
  }
  return 0;
}

// Reaps the child into `status`; returns 0 or an errno value.
int wait_for(pid_t pid, int& status) {
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Runs git in `repo` and captures everything it prints. Fails only when git could not be
// run; git's own exit status is reported in the result.
Result<ProcessOutput> run_git(std::string_view repo, const std::vector<std::string>& args) {
  // The system reads every argument and the directory only up to a NUL byte, so git would
  // run with another ref or in another directory than the caller named.
  const auto has_nul = [](std::string_view text) { return text.find('\0') != text.npos; };
  if (has_nul(repo) || std::any_of(args.begin(), args.end(), has_nul)) return run_failure(EINVAL);
  std::string directory(repo);
  if (int code = check_directory(directory)) return run_failure(code);
  Result<std::string> git = find_git();
  if (!git) return Error{git.error()};

  std::optional<Pipe> out_pipe = open_pipe();
  if (!out_pipe) return run_failure(errno);
  std::optional<Pipe> err_pipe = open_pipe();
  if (!err_pipe) return run_failure(errno);
  pid_t pid = -1;
  int spawn_error = spawn_git(*git, directory, args, -1, out_pipe->write_end.get(),
                              err_pipe->write_end.get(), pid);
  // The parent's copies of the write ends must go, or the pipes never report end-of-file.
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();
  if (spawn_error) return run_failure(spawn_error);

  ProcessOutput output;
  int read_error = read_both(out_pipe->read_end, err_pipe->read_end, output);
  // Closing the read ends first lets a child that is still writing end on a broken pipe.
  out_pipe->read_end.reset();
  err_pipe->read_end.reset();
  int status = 0;
  int wait_error = wait_for(pid, status);
  if (read_error) return run_failure(read_error);
  if (wait_error) return run_failure(wait_error);
  output.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return output;
}

// Cuts the next NUL-terminated field off `rest`; the last field may lack its terminator.
std::string_view next_field(std::string_view& rest) {
  size_t end = rest.find('\0');
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return field;
}

std::optional<FileStatus> status_of_letter(char letter) {
  switch (letter) {
    case 'A': return FileStatus::Added;
    case 'M': return FileStatus::Modified;
    case 'D': return FileStatus::Deleted;
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<FileChange> parse_name_status_z(std::string_view output) {
  std::vector<FileChange> changes;
  std::string_view rest = output;
  while (!rest.empty()) {
    std::string_view status = next_field(rest);
    if (status.empty()) continue;
    // Renames and copies carry the old and the new path.
    bool two_paths = status[0] == 'R' || status[0] == 'C';
    if (rest.empty()) break;
    std::string_view path = next_field(rest);
    if (two_paths) {
      next_field(rest);
      continue;
    }
    if (std::optional<FileStatus> kind = status_of_letter(status[0])) {
      changes.push_back(FileChange{std::string(path), *kind});
    }
  }
  return changes;
}

// The running `git cat-file --batch`: requests go in through a socket (a write to a git that
// has died then fails with EPIPE instead of raising SIGPIPE in the caller), objects come back
// on a pipe.
struct BlobReader::Process {
  pid_t pid = -1;
  UniqueFd requests;
  UniqueFd replies;
  std::string buffer;  // bytes read from `replies` and not yet consumed
  size_t consumed = 0;

  ~Process() {
    // git ends on end-of-input; closing the reply pipe too ends one still writing.
    requests.reset();
    replies.reset();
    int status = 0;
    if (pid > 0) wait_for(pid, status);
  }

  bool send_line(const std::string& line) {
    size_t sent = 0;
    while (sent < line.size()) {
      ssize_t n = ::send(requests.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Makes at least `count` unconsumed bytes available; false at end-of-file or on an error.
  bool fill(size_t count) {
    // Replies to requests sent ahead may already sit behind the consumed bytes: keep only those.
    if (consumed > 0) {
      buffer.erase(0, consumed);
      consumed = 0;
    }
    char chunk[65536];
    while (buffer.size() - consumed < count) {
      ssize_t n = ::read(replies.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  std::optional<std::string> read_line() {
    for (;;) {
      size_t end = buffer.find('\n', consumed);
      if (end != std::string::npos) {
        std::string line = buffer.substr(consumed, end - consumed);
        consumed = end + 1;
        return line;
      }
      if (!fill(buffer.size() - consumed + 1)) return std::nullopt;
    }
  }

  std::optional<std::string> read_bytes(size_t count) {
    if (!fill(count)) return std::nullopt;
    std::string bytes = buffer.substr(consumed, count);
    consumed += count;
    return bytes;
  }
};

namespace {

std::unique_ptr<BlobReader::Process> start_batch(std::string_view repo) {
  if (repo.find('\0') != std::string_view::npos) return nullptr;
  std::string directory(repo);
  if (check_directory(directory)) return nullptr;
  Result<std::string> git = find_git();
  if (!git) return nullptr;
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return nullptr;
  UniqueFd ours(move_above_stdio(sockets[0])), theirs(move_above_stdio(sockets[1]));
  std::optional<Pipe> out_pipe = open_pipe();
  if (!ours.is_open() || !theirs.is_open() || !out_pipe) return nullptr;
  auto process = std::make_unique<BlobReader::Process>();
  int spawn_error = spawn_git(*git, directory, {"cat-file", "--batch"}, theirs.get(),
                              out_pipe->write_end.get(), -1, process->pid);
  theirs.reset();
  out_pipe->write_end.reset();
  if (spawn_error) {
    process->pid = -1;
    return nullptr;
  }
  process->requests = std::move(ours);
  process->replies = std::move(out_pipe->read_end);
  return process;
}

// A reply header: "<object id> <type> <size>" for a found object.
struct BatchHeader {
  std::string type;
  size_t size = 0;
};

std::optional<BatchHeader> parse_batch_header(std::string_view line) {
  size_t last = line.rfind(' ');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  size_t middle = line.rfind(' ', last - 1);
  if (middle == std::string_view::npos) return std::nullopt;
  std::string_view digits = line.substr(last + 1);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  BatchHeader header{std::string(line.substr(middle + 1, last - middle - 1)), 0};
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    header.size = header.size * 10 + static_cast<size_t>(c - '0');
  }
  return header;
}

}  // namespace

BlobReader::BlobReader(std::string_view repo) : repo_(repo) {}

BlobReader::~BlobReader() = default;

namespace {

// Requests sent ahead of their replies. A socket's buffer counts every send with its overhead,
// so requests go out in a few large sends, and those not yet answered stay well below what the
// buffer holds: a send then never waits for git while git waits for its replies to be read.
constexpr size_t kRequestsInFlight = 64;
constexpr size_t kRequestBytesInFlight = 16 * 1024;

// git reads a request up to its line break and drops a carriage return before it; a NUL would
// end the name early. Such names are read the slow way, with its exact failures.
bool batch_can_carry(std::string_view object) {
  return object.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

}  // namespace

Result<std::string> BlobReader::read(std::string_view ref, std::string_view path) {
  return std::move(read_many({BlobRequest{ref, path}}).front());
}

std::vector<Result<std::string>> BlobReader::read_many(const std::vector<BlobRequest>& requests) {
  std::vector<std::string> objects;
  objects.reserve(requests.size());
  for (const BlobRequest& request : requests) {
    objects.push_back(std::string(request.ref) + ":" + std::string(request.path));
  }
  std::vector<Result<std::string>> answers;
  answers.reserve(requests.size());
  size_t next_to_send = 0;
  size_t requests_in_flight = 0;
  size_t bytes_in_flight = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (!unusable_ && !process_) {
      process_ = start_batch(repo_);
      unusable_ = !process_;
    }
    // Topped up when half the window has been answered, or when request i itself is still unsent
    // (every earlier reply has been read then, so git is not stuck writing).
    if (!unusable_ && (next_to_send <= i || requests_in_flight <= kRequestsInFlight / 2)) {
      std::string lines;
      while (next_to_send < requests.size() &&
             (next_to_send <= i || (requests_in_flight < kRequestsInFlight &&
                                    bytes_in_flight + objects[next_to_send].size() + 1 <=
                                        kRequestBytesInFlight))) {
        const std::string& object = objects[next_to_send++];
        if (!batch_can_carry(object)) continue;
        lines += object;
        lines += '\n';
        ++requests_in_flight;
        bytes_in_flight += object.size() + 1;
      }
      if (!lines.empty() && !process_->send_line(lines)) {
        process_.reset();
        unusable_ = true;
      }
    }
    const BlobRequest& request = requests[i];
    if (unusable_ || !batch_can_carry(objects[i])) {
      answers.push_back(file_at_ref(repo_, request.ref, request.path));
      continue;
    }
    --requests_in_flight;
    bytes_in_flight -= objects[i].size() + 1;
    std::optional<Result<std::string>> reply = take_reply(objects[i], request);
    if (!reply) {
      // The process broke off: this and every later request is read one by one.
      process_.reset();
      unusable_ = true;
      reply = file_at_ref(repo_, request.ref, request.path);
    }
    answers.push_back(std::move(*reply));
  }
  return answers;
}

// The answer to one sent request, or nothing when the reply cannot be read.
std::optional<Result<std::string>> BlobReader::take_reply(const std::string& object,
                                                          BlobRequest request) {
  std::optional<std::string> line = process_->read_line();
  if (!line) return std::nullopt;
  if (*line == object + " missing" || *line == object + " ambiguous") {
    return Result<std::string>(Error{"file not found at " + object});
  }
  std::optional<BatchHeader> header = parse_batch_header(*line);
  if (!header) return std::nullopt;
  std::optional<std::string> content = process_->read_bytes(header->size + 1);
  if (!content || content->back() != '\n') return std::nullopt;
  content->pop_back();
  // A tree or commit is printed differently by git show; such names keep its output.
  if (header->type != "blob") return file_at_ref(repo_, request.ref, request.path);
  return Result<std::string>(std::move(*content));
}

Result<std::vector<FileChange>> changed_files(std::string_view repo, std::string_view base_ref,
                                              std::string_view head_ref) {
  // git finds a "--" argument before reading anything else, even after --end-of-options, and
  // would then take the refs as paths and compare the working tree. No revision is named "--".
  for (std::string_view ref : {base_ref, head_ref}) {
    if (ref == "--") return Error{"git diff failed: bad revision '--'"};
  }
  // -z prints every path byte for byte instead of quoting unusual names; --no-relative keeps
  // paths relative to the top directory whatever diff.relative says, as `git show` reads them;
  // --end-of-options and the closing "--" make git read both refs as revisions only, never as
  // an option or a path.
  Result<ProcessOutput> run = run_git(
      repo, {"diff", "--name-status", "--no-renames", "-z", "--no-relative", "--end-of-options",
             std::string(base_ref), std::string(head_ref), "--"});
  if (!run) return Error{run.error()};
  if (!run->succeeded) return Error{"git diff failed: " + utf8_lossy(run->err)};
  return parse_name_status_z(run->out);
}

Result<std::string> file_at_ref(std::string_view repo, std::string_view ref,
                                std::string_view path) {
  std::string object = std::string(ref) + ":" + std::string(path);
  Result<ProcessOutput> run = run_git(repo, {"show", "--end-of-options", object, "--"});
  if (!run) return Error{run.error()};
  if (!run->succeeded) return Error{"file not found at " + object};
  return std::move(run->out);
}

Result<std::string> git_output(std::string_view repo, const std::vector<std::string>& args) {
  Result<ProcessOutput> run = run_git(repo, args);
  if (!run) return Error{run.error()};
  if (!run->succeeded) return Error{utf8_lossy(run->err)};
  return std::move(run->out);
}
