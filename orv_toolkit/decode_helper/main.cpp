// The decoder helper: every decode of a file's bytes runs here, in a worker process under a
// memory cap and time limits, so that a decoder that crashes, aborts, or runs on ends that
// worker, never the program that asked (orv/decode_helper_protocol.h has the protocol).
//
// The helper forks its workers once it has loaded the decoders, and keeps a worker for the next
// decode while its decodes end well: a new process a decode costs its pages, Qt's pool threads
// and symbol look-ups afresh each time (about 40 ms a thumbnail here). A worker whose decode
// failed in any way is not kept, nor one that has grown or served long, and a camera RAW decode
// gets a worker of its own (LibRaw's state is not trusted from file to file).
//
// A decode that finds no worker waits only for a busy one to end: where the workers are at their
// cap or a fork fails, an idle kept worker is retired to make room; where none is busy either,
// the decode is refused at once with the fork's reason. No decode waits behind one that can't be
// placed yet, and a waiting decode's program hears that it waits (decode_wait_line_ms).
#include "decode_helper/jobs.h"
#include "orv/decode_helper_protocol.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <malloc.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// The program's end of the socket, in the helper; a worker's end of its own, in the worker.
constexpr int control_fd = 3;
constexpr std::size_t most_workers = 16;
constexpr int decodes_a_worker = 500;
// How long a decode the program stopped waiting for may still take to say it ended.
constexpr std::int64_t abandoned_grace_ms = 1000;
// A worker holding more after a decode is not kept (its heap keeps what its decodes freed).
constexpr std::uint64_t kept_worker_data = std::uint64_t(512) << 20;
// Under the user's address-space limit, what a kept worker may map beyond a fresh one: pages
// libraries map at their first use.
constexpr std::uint64_t kept_worker_slack = std::uint64_t(8) << 20;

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
  std::string message; // the words, as received
  orv::decode_request_head head;
  std::vector<std::string> arguments;
  int fds[orv::decode_request_fds] = {-1, -1, -1, -1}; // input, output, reply, messages

  request() = default;
  request(request&& other) noexcept
    : message(std::move(other.message)), head(std::move(other.head)), arguments(std::move(other.arguments))
  {
    std::copy(std::begin(other.fds), std::end(other.fds), fds);
    std::fill(std::begin(other.fds), std::end(other.fds), -1);
  }
  request& operator=(request&&) = delete;
  ~request() { close_all(); }

  void close_all()
  {
    for (int& fd : fds)
      if (fd >= 0)
        close(std::exchange(fd, -1));
  }
  // A camera RAW decode, or one tried again in a fresh worker: its worker is not kept.
  bool needs_own_worker() const { return head.job == "raw-decode" || head.fresh; }

  // When its program is next told that it waits; 0 while it was never told.
  std::int64_t next_wait_line = 0;
};

// The words and descriptors of one message; false when the message is not a request.
bool parse(request& r)
{
  std::vector<std::string> words;
  const std::string& m = r.message;
  for (std::size_t at = 0; at < m.size();) {
    const std::size_t end = m.find('\0', at);
    if (end == std::string::npos)
      return false;
    words.push_back(m.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() < 7 || r.fds[orv::decode_request_fds - 1] < 0 || (words[6] != "0" && words[6] != "1"))
    return false;
  r.head.job = words[0];
  r.head.fresh = words[6] == "1";
  r.arguments.assign(words.begin() + 7, words.end());
  return orv::parse_decimal(words[1], r.head.size) && orv::parse_decimal(words[2], r.head.memory_bytes) &&
         orv::parse_decimal(words[3], r.head.cpu_seconds) && orv::parse_decimal(words[4], r.head.wall_ms) &&
         orv::parse_decimal(words[5], r.head.picture_bytes);
}

// 0: the other end closed; -1: a message that is no request (skipped); 1: a request.
int receive(int fd, request& r)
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
    got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  if (got <= 0)
    return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
        int received;
        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
        if (i < std::size_t(orv::decode_request_fds))
          r.fds[i] = received;
        else
          close(received);
      }
  r.message.assign(bytes, std::size_t(got));
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && parse(r))
    return 1;
  r.close_all();
  return -1;
}

// The worker's processor-time timer, made at its first decode: SIGXCPU ends the worker when the
// decode has used its limit. RLIMIT_CPU counts in whole seconds of the worker's life and would
// give a kept worker's decode up to a second more.
timer_t cpu_timer;
bool cpu_timer_made = false;
// The user's own memory limit, which holds between decodes.
rlimit users_data{RLIM_INFINITY, RLIM_INFINITY};

// The decode's limits from here on: its processor time and what it may commit beyond what the
// worker holds.
bool limit_decode(const orv::decode_request_head& head)
{
  if (!cpu_timer_made) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGXCPU;
    cpu_timer_made = timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &cpu_timer) == 0;
    if (!cpu_timer_made || getrlimit(RLIMIT_DATA, &users_data) != 0)
      return false;
  }
  const std::uint64_t seconds = std::min<std::uint64_t>(std::max<std::uint64_t>(1, head.cpu_seconds), INT32_MAX);
  itimerspec cpu{};
  cpu.it_value.tv_sec = time_t(seconds);
  if (timer_settime(cpu_timer, 0, &cpu, nullptr) != 0)
    return false;
  rlimit data = users_data;
  data.rlim_cur = std::min<rlim_t>(users_data.rlim_max, rlim_t(orv::held_bytes("VmData") + head.memory_bytes));
  return setrlimit(RLIMIT_DATA, &data) == 0;
}

// After the decode: its reply may need memory the decode left none of, and a kept worker's timer
// must not run on into the work of ending the decode.
void end_decode_limits()
{
  const itimerspec off{};
  timer_settime(cpu_timer, 0, &off, nullptr);
  setrlimit(RLIMIT_DATA, &users_data);
}

// Set when a write of the decode's passed the user's file-size limit (the output memfd counts
// against it): the write failed (EFBIG) and the decode is refused, naming the limit.
volatile sig_atomic_t passed_file_size_limit = 0;

void on_file_size_limit(int)
{
  passed_file_size_limit = 1;
}

// True where the user's address-space limit lies below what the decode's cap lets the worker
// reach from `mapped`, its address space at the decode's start: that limit is what it can run
// out of.
bool bound_by_address_space(const orv::decode_request_head& head, std::uint64_t mapped)
{
  const std::uint64_t limit = orv::address_space_limit();
  return limit != 0 && (mapped >= limit || head.memory_bytes > limit - mapped);
}

// The room the user's address-space limit left beside what the worker mapped at the decode's
// start: "the 137 MB the address-space limit of 220 MB (ulimit -v) left beside the 84 MB it mapped".
std::string room_left(std::uint64_t mapped)
{
  const std::uint64_t limit = orv::address_space_limit();
  return "the " + orv::megabytes_text(limit - std::min(mapped, limit)) + " " + orv::address_space_limit_named() +
         " left beside the " + orv::megabytes_text(mapped) + " it mapped";
}

// What a decode whose allocation failed ran out of: that room, with what the decode's picture
// takes at its peak by the size check; else the cap.
std::string memory_bound(const orv::decode_request_head& head, std::uint64_t mapped)
{
  if (!bound_by_address_space(head, mapped))
    return "its cap of " + std::to_string(head.memory_bytes >> 20) + " MB";
  std::string bound = room_left(mapped);
  if (head.picture_bytes != 0)
    bound += "; the picture takes up to " + orv::megabytes_text(head.picture_bytes) + " as it is decoded and converted";
  return bound;
}

// The decode's reply: a decode through Qt's image code on the decode thread under the user's
// address-space limit (jobs.h), else here. errno as the job left it.
std::string run_job(const request& r, std::uint64_t mapped)
{
  const orv::decode_job_input input{r.fds[0], r.head.size, r.fds[1]};
  const auto job = [&] { return orv::run_decode_job(r.head.job, r.arguments, input); };
  if (orv::address_space_limit() == 0 || r.head.job != "qimage") // FreeImage and LibRaw use no Qt
    return job();
  if (!orv::decode_thread_runs())
    return "no the decoder's thread can't be started in " + room_left(mapped);
  return orv::run_on_decode_thread(job);
}

// Runs one decode in the worker, its standard error the request's messages pipe. True when it
// ended well and the worker may be kept for another. A decode that failed where the user's
// address-space limit binds, in a worker that had `served_before`, replies "again": a fresh
// worker may have the room this one keeps mapped, whether its shortage showed as a failed
// allocation or otherwise (a decoder that gives up in its own words, a thread that can't start).
bool decode(request& r, int quiet, bool served_before)
{
  if (!limit_decode(r.head))
    _exit(1); // never decode unbounded
  // Read only where it can matter: a reading of /proc at every decode, thumbnails' too, for nothing.
  const std::uint64_t mapped = orv::address_space_limit() != 0 ? orv::held_bytes("VmSize") : 0;
  dup2(r.fds[3], STDERR_FILENO);
  passed_file_size_limit = 0;
  errno = 0;
  std::string reply = run_job(r, mapped);
  // A decoder that gives up when an allocation fails seldom says so; the allocation's errno does.
  const bool out_of_memory = errno == ENOMEM;
  end_decode_limits();
  const bool failed = reply.rfind("no ", 0) == 0;
  if (passed_file_size_limit)
    reply = "no " + orv::past_file_size_limit("what the decoder hands over");
  else if (failed && served_before && bound_by_address_space(r.head, mapped))
    reply = "again";
  else if (out_of_memory && failed)
    reply = "no the decoder needed more memory than " + memory_bound(r.head, mapped) + " (" + reply.substr(3) + ")";
  const bool replied = write_line(r.fds[2], reply);
  std::fflush(stderr);
  dup2(quiet, STDERR_FILENO);
  const bool pictured = reply.rfind("ok image", 0) == 0 || reply.rfind("ok picture", 0) == 0;
  return replied && (pictured || (reply.rfind("ok ", 0) == 0 && r.head.job == "raw-identify"));
}

// Whether a worker that mapped `fresh` at its start (VmSize, under the user's address-space limit;
// 0 where there was none) may serve another decode: not where it holds much. Under that limit it
// keeps nothing for the next decode (the blocks kept for its data and picture, malloc's free
// pages), and is kept only while it maps no more than a fresh worker and what libraries map at
// their first use: every other mapping is room that decode lacks, whatever it decodes (after a
// large picture's thumbnail, the stacks and malloc arena of Qt's pool threads left a 24 MP
// picture's next decode no room under 512 MB; a decode through Qt has no use for the block kept
// for a FreeImage picture).
bool worth_keeping(std::uint64_t fresh)
{
  if (orv::address_space_limit() == 0)
    return orv::held_bytes("VmData") <= kept_worker_data;
  orv::release_kept_blocks();
  malloc_trim(0);
  return fresh != 0 && orv::held_bytes("VmSize") <= fresh + kept_worker_slack;
}

// A worker's life: decodes one after another until one does not end well (or its program ends).
[[noreturn]] void work()
{
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(quiet, STDERR_FILENO); // what is said outside a decode (Qt's word on a thread) is no decode's
  // Under the user's address-space limit a fresh worker counts its decode thread.
  const std::uint64_t fresh =
    orv::address_space_limit() != 0 && orv::decode_thread_runs() ? orv::held_bytes("VmSize") : 0;
  for (int served = 1;; ++served) {
    request r;
    const int got = receive(control_fd, r);
    if (got == 0)
      _exit(0);
    if (got < 0)
      continue;
    const bool keep = decode(r, quiet, served > 1) && !r.needs_own_worker() && served < decodes_a_worker &&
                      worth_keeping(fresh);
    const int reply = std::exchange(r.fds[2], -1);
    r.close_all();
    if (keep) {
      // A kept worker tells the program itself that its decode ended well, all else of it
      // closed: the helper need not wake on the way.
      signal(SIGPIPE, SIG_IGN);
      write_line(reply, "end exit 0");
      signal(SIGPIPE, SIG_DFL);
    }
    close(reply);
    const char done = keep ? 'k' : 'r';
    if (send(control_fd, &done, 1, MSG_NOSIGNAL) != 1 || !keep)
      _exit(0);
  }
}

struct worker
{
  pid_t pid;
  int channel;
  bool busy = false;
  bool retiring = false;
  int reply = -1; // the current decode's reply pipe
  std::int64_t deadline = INT64_MAX;
  bool killed_for_time = false;
};

// Forks a worker with its end of a socket as descriptor 3 and no other but the standard ones.
// 0 when it runs; else the errno of what failed.
int spawn(std::vector<worker>& workers)
{
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    return errno;
  const pid_t server = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != server || dup2(ends[1], control_fd) < 0)
      _exit(1);
    if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
      for (int fd = 4; fd < 1024; ++fd)
        close(fd);
    signal(SIGPIPE, SIG_DFL);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    work();
  }
  const int error = errno;
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return error;
  }
  workers.push_back({pid, ends[0]});
  return 0;
}

std::string how_it_ended(const worker& w, int status)
{
  if (w.killed_for_time)
    return "end time";
  if (WIFSIGNALED(status))
    return "end signal " + std::to_string(WTERMSIG(status));
  return "end exit " + std::to_string(WEXITSTATUS(status));
}

// The decode's end: told the program as `end`, or by the worker itself where that is empty.
void end_decode(worker& w, const std::string& end)
{
  if (w.reply >= 0) {
    if (!end.empty())
      write_line(w.reply, end);
    close(std::exchange(w.reply, -1));
  }
  w.busy = false;
  w.deadline = INT64_MAX;
}

class helper
{
public:
  // False when the program closed its end.
  bool take_request()
  {
    request r;
    const int got = receive(control_fd, r);
    if (got == 1)
      waiting.push_back(std::move(r));
    return got != 0;
  }

  // Places every waiting decode that can be placed now, in order; refuses one that can't ever
  // be; tells those left that they wait.
  void dispatch()
  {
    for (auto r = waiting.begin(); r != waiting.end();)
      r = place(*r) ? waiting.erase(r) : std::next(r);
    tell_waiting();
  }
  void serve()
  {
    for (;;) {
      std::vector<pollfd> polled{{control_fd, POLLIN, 0}};
      for (const worker& w : workers) {
        polled.push_back({w.channel, POLLIN, 0});
        polled.push_back({w.reply, 0, 0}); // -1 is skipped
      }
      const std::int64_t wait = next_deadline() == INT64_MAX ? 60000 : std::max<std::int64_t>(0, next_deadline() - now_ms());
      if (poll(polled.data(), nfds_t(polled.size()), int(std::min<std::int64_t>(wait, 60000))) < 0 && errno != EINTR)
        break;
      stop_late_or_abandoned(polled);
      for (std::size_t i = workers.size(); i-- > 0;)
        if (polled[1 + 2 * i].revents)
          heard_from(i);
      if (polled[0].revents && !take_request())
        break;
      dispatch();
    }
    for (const worker& w : workers)
      kill(w.pid, SIGKILL);
  }

private:
  // Hands `r` to a worker, or refuses it where no worker can be had and none is busy to wait
  // for. False while it waits.
  bool place(request& r)
  {
    int fork_error = 0;
    worker* w = worker_for(r.needs_own_worker(), fork_error);
    if (!w && (fork_error == 0 || any_busy()))
      return false;
    const int reply = w ? dup(r.fds[2]) : -1; // the worker's copy; the helper keeps one
    if (reply < 0) {
      write_line(r.fds[2], "end start " + std::to_string(w ? errno : fork_error));
      return true;
    }
    // One that was told it waits is told it starts, so that its time counts from here.
    if (r.next_wait_line != 0 && !write_line(r.fds[2], "start")) {
      close(reply);
      return true; // its program went away
    }
    w->busy = true;
    w->retiring = r.needs_own_worker();
    w->deadline = now_ms() + std::int64_t(r.head.wall_ms);
    w->reply = std::exchange(r.fds[2], reply);
    if (!orv::send_decode_request(w->channel, r.message, r.fds)) { // the worker gets copies of all four
      kill(w->pid, SIGKILL); // its end is read as its end
      w->retiring = true;
    }
    return true;
  }

  // An idle worker for a decode, forked anew where none is idle (always for one that needs its
  // own); an idle one is retired for room where the workers are at their cap or a fork fails.
  // Null while none can be had now; `fork_error` then says why a fork failed (0: at the cap).
  worker* worker_for(bool own, int& fork_error)
  {
    if (!own)
      for (worker& w : workers)
        if (!w.busy && !w.retiring)
          return &w;
    if (workers.size() >= most_workers && !retire_an_idle_worker())
      return nullptr;
    fork_error = spawn(workers);
    if (fork_error != 0 && retire_an_idle_worker())
      fork_error = spawn(workers);
    return fork_error == 0 ? &workers.back() : nullptr;
  }

  bool retire_an_idle_worker()
  {
    const auto idle = std::find_if(workers.begin(), workers.end(), [](const worker& w) { return !w.busy; });
    if (idle == workers.end())
      return false;
    kill(idle->pid, SIGKILL);
    while (waitpid(idle->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(idle->channel);
    workers.erase(idle);
    return true;
  }

  bool any_busy() const
  {
    return std::any_of(workers.begin(), workers.end(), [](const worker& w) { return w.busy; });
  }

  // Tells each waiting decode's program, now and then, that it waits: a helper that stops
  // answering is told from one whose decodes queue. A decode whose program went away is dropped.
  void tell_waiting()
  {
    const std::int64_t now = now_ms();
    for (auto r = waiting.begin(); r != waiting.end();) {
      if (r->next_wait_line > now) {
        ++r;
        continue;
      }
      r->next_wait_line = now + orv::decode_wait_line_ms;
      r = write_line(r->fds[2], "wait") ? std::next(r) : waiting.erase(r);
    }
  }

  // The next time something is due: a decode's deadline, or a waiting decode's next line.
  std::int64_t next_deadline() const
  {
    std::int64_t next = INT64_MAX;
    for (const worker& w : workers)
      next = std::min(next, w.deadline);
    for (const request& r : waiting)
      next = std::min(next, r.next_wait_line);
    return next;
  }

  // A decode past its time is killed; so is one whose program stopped waiting for it (closed
  // its end of the reply pipe), unless the worker says within a moment that it ended: a kept
  // worker writes its end line to the program before it tells the helper.
  void stop_late_or_abandoned(const std::vector<pollfd>& polled)
  {
    const std::int64_t now = now_ms();
    for (std::size_t i = 0; i < workers.size(); ++i) {
      worker& w = workers[i];
      if (w.busy && w.reply >= 0 && (polled[2 + 2 * i].revents & (POLLERR | POLLHUP))) {
        close(std::exchange(w.reply, -1));
        w.deadline = std::min(w.deadline, now + abandoned_grace_ms);
      }
      if (w.busy && !w.killed_for_time && now >= w.deadline) {
        w.killed_for_time = true;
        w.retiring = true;
        w.deadline = INT64_MAX;
        kill(w.pid, SIGKILL);
      }
    }
  }

  // The worker said its decode ended ('k': keep me, 'r': I end), or it ended.
  void heard_from(std::size_t i)
  {
    worker& w = workers[i];
    char done = 0;
    const ssize_t got = recv(w.channel, &done, 1, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
      return;
    if (got == 1 && done == 'k' && !w.retiring) {
      end_decode(w, "");
      return;
    }
    // It ends: told so, or its socket closed with it.
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    end_decode(w, how_it_ended(w, status));
    close(w.channel);
    workers.erase(workers.begin() + std::ptrdiff_t(i));
  }

  std::vector<worker> workers;
  std::list<request> waiting; // placed from anywhere in it
};
}

int main(int argc, char* argv[])
{
  std::uint64_t owner = 0;
  if (argc != 3 || std::strcmp(argv[1], "serve") != 0 || !orv::parse_decimal(argv[2], owner))
    return 2;
  // Ends with the program, also stopped; the program may have ended before the signal was armed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (std::uint64_t(getppid()) != owner)
    return 1;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, on_file_size_limit); // the workers' writes past the file-size limit fail, told
  orv::prepare_decode_jobs();
  helper().serve();
  return 0;
}
