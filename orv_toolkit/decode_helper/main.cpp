// The decoder helper: every decode of a file's bytes runs here, in a process forked for it
// under a memory cap and time limits, so that a decoder that crashes, aborts, or runs on ends
// that process, never the program that asked (orv/decode_helper_protocol.h has the protocol).
#include "decode_helper/jobs.h"
#include "orv/decode_helper_protocol.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <utility>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int control_fd = 3;
// Where a decode's process finds its descriptors.
constexpr int input_fd = 3, output_fd = 4, reply_fd = 5;
// Held open by a decode's process until it ends: the helper learns of the end when this pipe
// closes, from the same poll that waits for requests.
constexpr int alive_fd = 6;

std::int64_t now_ms()
{
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool write_line(int fd, std::string line)
{
  line = line.substr(0, orv::decode_reply_max - 1) + '\n';
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t written = write(fd, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    done += std::size_t(written);
  }
  return true;
}

struct request
{
  orv::decode_request_head head;
  std::vector<std::string> arguments;
  int fds[orv::decode_request_fds] = {-1, -1, -1, -1}; // input, output, reply, messages
};

void close_all(request& r)
{
  for (int& fd : r.fds)
    if (fd >= 0)
      close(std::exchange(fd, -1));
}

// The words and descriptors of one message; false when the message is not a request (its
// descriptors are closed then).
bool parse(const char* bytes, std::size_t length, request& r)
{
  std::vector<std::string> words;
  for (std::size_t at = 0; at < length;) {
    const void* end = std::memchr(bytes + at, '\0', length - at);
    if (!end)
      return false;
    const std::size_t word_end = std::size_t(static_cast<const char*>(end) - bytes);
    words.emplace_back(bytes + at, word_end - at);
    at = word_end + 1;
  }
  if (words.size() < 5 || r.fds[orv::decode_request_fds - 1] < 0)
    return false;
  r.head.job = words[0];
  r.arguments.assign(words.begin() + 5, words.end());
  return orv::parse_decimal(words[1], r.head.size) && orv::parse_decimal(words[2], r.head.memory_bytes) &&
         orv::parse_decimal(words[3], r.head.cpu_seconds) && orv::parse_decimal(words[4], r.head.wall_ms);
}

// 0: the program closed its end; -1: a message that is no request (skipped); 1: a request.
int receive(request& r)
{
  char bytes[orv::decode_request_max];
  alignas(cmsghdr) char control[CMSG_SPACE(orv::decode_request_fds * sizeof(int))];
  iovec io{bytes, sizeof bytes};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do
    got = recvmsg(control_fd, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  if (got <= 0)
    return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        if (i < std::size_t(orv::decode_request_fds))
          r.fds[i] = fd;
        else
          close(fd);
      }
    }
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && parse(bytes, std::size_t(got), r))
    return 1;
  close_all(r);
  return -1;
}

// A cap the process already has stays if it is lower.
void cap(int resource, std::uint64_t soft, std::uint64_t hard)
{
  rlimit limit{};
  getrlimit(resource, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, rlim_t(soft));
  limit.rlim_max = std::min<rlim_t>(limit.rlim_max, rlim_t(hard));
  limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
  if (setrlimit(resource, &limit) != 0)
    _exit(1); // never decode unbounded
}

// Runs in the forked process: its descriptors at 3, 4, 5 and no other, its limits, then the job.
[[noreturn]] void decode(request& r, int alive, pid_t server)
{
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != server)
    _exit(1);
  signal(SIGPIPE, SIG_DFL);
  // Numbered past 6 first, so that no dup2 below overwrites another of them.
  for (int& fd : r.fds)
    fd = fcntl(fd, F_DUPFD, 16);
  alive = fcntl(alive, F_DUPFD, 16);
  if (dup2(r.fds[0], input_fd) < 0 || dup2(r.fds[1], output_fd) < 0 || dup2(r.fds[2], reply_fd) < 0 ||
      dup2(alive, alive_fd) < 0 || dup2(r.fds[3], STDERR_FILENO) < 0)
    _exit(1);
  if (syscall(SYS_close_range, 7U, ~0U, 0U) != 0)
    for (int fd = 7; fd < 1024; ++fd)
      close(fd);
  cap(RLIMIT_CORE, 0, 0);
  cap(RLIMIT_DATA, r.head.memory_bytes, r.head.memory_bytes);
  // SIGXCPU at the limit, SIGKILL a second later.
  cap(RLIMIT_CPU, std::max<std::uint64_t>(1, r.head.cpu_seconds), std::max<std::uint64_t>(1, r.head.cpu_seconds) + 1);
  const orv::decode_job_input input{input_fd, r.head.size, output_fd};
  write_line(reply_fd, orv::run_decode_job(r.head.job, r.arguments, input));
  _exit(0);
}

struct running
{
  pid_t pid;
  int ended; // the read end of the decode's alive_fd
  int reply;
  std::int64_t deadline;
  bool killed_for_time = false;
};

void start(request& r, std::vector<running>& decodes)
{
  const int reply = std::exchange(r.fds[2], -1);
  int alive[2];
  if (pipe2(alive, O_CLOEXEC) != 0) {
    write_line(reply, "end pipe " + std::to_string(errno));
    close(reply);
    return close_all(r);
  }
  r.fds[2] = reply;
  const pid_t server = getpid();
  const pid_t pid = fork();
  if (pid == 0)
    decode(r, alive[1], server);
  const int error = errno;
  r.fds[2] = -1;
  close_all(r);
  close(alive[1]);
  if (pid < 0) {
    write_line(reply, "end fork " + std::to_string(error));
    close(reply);
    close(alive[0]);
    return;
  }
  decodes.push_back({pid, alive[0], reply, now_ms() + std::int64_t(r.head.wall_ms)});
}

std::string how_it_ended(const running& d, int status)
{
  if (d.killed_for_time)
    return "end time";
  if (WIFSIGNALED(status))
    return "end signal " + std::to_string(WTERMSIG(status));
  return "end exit " + std::to_string(WEXITSTATUS(status));
}

void finish(running& d)
{
  int status = 0;
  while (waitpid(d.pid, &status, 0) < 0 && errno == EINTR) {
  }
  write_line(d.reply, how_it_ended(d, status));
  close(d.reply);
  close(d.ended);
}

// A decode whose program stopped waiting for it (closed its end of the reply pipe) is not
// worth finishing.
void kill_late_or_abandoned(std::vector<running>& decodes, const std::vector<pollfd>& polled)
{
  const std::int64_t now = now_ms();
  for (std::size_t i = 0; i < decodes.size(); ++i) {
    running& d = decodes[i];
    const bool abandoned = polled[1 + 2 * i + 1].revents & (POLLERR | POLLHUP);
    if (!d.killed_for_time && (now >= d.deadline || abandoned)) {
      d.killed_for_time = !abandoned;
      kill(d.pid, SIGKILL);
      d.deadline = INT64_MAX;
    }
  }
}

int serve()
{
  signal(SIGPIPE, SIG_IGN);
  orv::prepare_decode_jobs();
  std::vector<running> decodes;
  for (;;) {
    std::vector<pollfd> polled{{control_fd, POLLIN, 0}};
    std::int64_t next = INT64_MAX;
    for (const running& d : decodes) {
      polled.push_back({d.ended, POLLIN, 0});
      polled.push_back({d.reply, 0, 0});
      next = std::min(next, d.deadline);
    }
    const std::int64_t wait = next == INT64_MAX ? -1 : std::max<std::int64_t>(0, next - now_ms());
    if (poll(polled.data(), nfds_t(polled.size()), int(std::min<std::int64_t>(wait, 60000))) < 0 && errno != EINTR)
      break;
    kill_late_or_abandoned(decodes, polled);
    for (std::size_t i = decodes.size(); i-- > 0;)
      if (polled[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
        finish(decodes[i]);
        decodes.erase(decodes.begin() + std::ptrdiff_t(i));
      }
    if (polled[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      request r;
      const int got = receive(r);
      if (got == 0)
        break;
      if (got == 1)
        start(r, decodes);
    }
  }
  for (running& d : decodes)
    kill(d.pid, SIGKILL);
  return 0;
}
}

int main(int argc, char* argv[])
{
  if (argc != 2 || std::strcmp(argv[1], "serve") != 0)
    return 2;
  return serve();
}
