#include "orv/decode_helper.h"

#include "orv/decode_helper_protocol.h"
#include "orv/decode_limit.h"
#include "orv/quit_signals.h"

#include <QFile>
#include <QFileInfo>

#include <QMessageLogContext>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <new>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <system_error>
#include <thread>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace orv
{
namespace
{
// The helper writes how a decode ended within this of the decode's own wall-clock limit; past
// it the helper itself is taken to be stopped or starved.
constexpr std::uint64_t helper_grace_ms = 10000;

class descriptor
{
public:
  explicit descriptor(int fd = -1) : fd(fd) {}
  ~descriptor() { close(); }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  void close()
  {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  int fd;
};

// The running helper, shared by every thread. Never destroyed: a decode abandoned at the close
// may still be waiting when the program ends, and the helper ends when its socket closes with
// this process.
struct helper_state
{
  std::mutex mutex;
  std::string program; // empty: the one beside the executable
  int control = -1;
  pid_t pid = 0;
  std::atomic<std::uint64_t> runs{0};
  std::atomic<std::uint64_t> memory_for_tests{0};
  std::atomic<bool> in_process{false};
  // The last helper ended for its silence: the decodes it held end with it, for that reason.
  std::atomic<pid_t> silenced{0};
};

helper_state& state()
{
  static helper_state* s = new helper_state;
  return *s;
}

// Under the lock.
std::string program_of(const helper_state& s)
{
  if (!s.program.empty())
    return s.program;
  const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return QFile::encodeName(QFileInfo(executable).absolutePath() + QStringLiteral("/zentorra-decode")).toStdString();
}

// Under the lock.
void end_helper(helper_state& s)
{
  if (s.control >= 0)
    ::close(s.control);
  if (s.pid > 0) {
    kill(s.pid, SIGKILL);
    while (waitpid(s.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  s.control = -1;
  s.pid = 0;
}

// Runs work on a thread of its own that lives as long as the program: a helper started there
// gets its parent-death signal when the program ends, which a signal tied to the thread that
// started it (a pool's thread may end at any time) would not give. Empty when the work ran;
// else why that thread can't be started (the user's process limit), and the next call tries
// again.
std::string on_starter_thread(const std::function<void()>& work)
{
  struct starter
  {
    std::mutex mutex;
    std::condition_variable wake;
    const std::function<void()>* work = nullptr;
    bool done = false;
    bool running = false;
  };
  static starter* s = new starter; // never destroyed, as the thread never ends
  std::unique_lock<std::mutex> lock(s->mutex);
  try {
    if (!s->running)
      std::thread([] {
        std::unique_lock<std::mutex> lock(s->mutex);
        for (;;) {
          s->wake.wait(lock, [] { return s->work != nullptr; });
          (*s->work)();
          s->work = nullptr;
          s->done = true;
          s->wake.notify_all();
        }
      }).detach();
    s->running = true;
  } catch (const std::system_error& refusal) {
    return refusal.what();
  }
  s->wake.wait(lock, [] { return s->work == nullptr; });
  s->work = &work;
  s->done = false;
  s->wake.notify_all();
  s->wake.wait(lock, [] { return s->done; });
  return {};
}

// Under the lock. Empty when it runs.
std::string start_helper(helper_state& s, const std::string& program)
{
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    return std::string("the decoder helper gets no socket: ") + std::strerror(errno);
  descriptor ours(ends[0]), theirs(ends[1]);
  // dup2 onto itself would keep the close-on-exec flag.
  if (theirs.fd == 3) {
    descriptor moved(fcntl(theirs.fd, F_DUPFD_CLOEXEC, 4));
    std::swap(theirs.fd, moved.fd);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.fd, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  // A process group of its own: the signals a terminal or the kernel sends this program's group
  // (Ctrl-C, or the SIGHUP of a group left orphaned with a stopped member) don't cut its
  // decodes; it ends with this program all the same.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::string path = program, mode = "serve", owner = std::to_string(getpid());
  char* arguments[] = {path.data(), mode.data(), owner.data(), nullptr};
  pid_t pid = 0;
  int error = 0;
  const std::string no_starter =
    on_starter_thread([&] { error = posix_spawn(&pid, path.c_str(), &actions, &attributes, arguments, environ); });
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (!no_starter.empty())
    return "the decoder helper " + program + " can't be started: no thread to start it from (" + no_starter + ")";
  if (error != 0)
    return "the decoder helper " + program + " can't be started: " + std::strerror(error);
  s.control = std::exchange(ours.fd, -1);
  s.pid = pid;
  return {};
}

// Sends the request to the helper, started (again) where it does not run. Empty when it went;
// `pid` is the helper's that took it.
std::string hand_over(const std::string& message, const int (&fds)[decode_request_fds], pid_t& pid)
{
  helper_state& s = state();
  const std::lock_guard<std::mutex> lock(s.mutex);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (s.control < 0)
      if (std::string why = start_helper(s, program_of(s)); !why.empty())
        return why;
    if (send_decode_request(s.control, message, fds)) {
      pid = s.pid;
      return {};
    }
    end_helper(s); // it ended: started anew once
  }
  return "the decoder helper does not take decodes";
}

// The helper that took a decode and then went silent past its limits is stopped or starved:
// ended, so that the next decode starts a new one.
void end_silent_helper(pid_t pid)
{
  helper_state& s = state();
  const std::lock_guard<std::mutex> lock(s.mutex);
  if (s.pid != pid)
    return;
  s.silenced = pid;
  end_helper(s);
}

std::int64_t monotonic_ms();

// The most of a decode's messages kept: its decoders' messages are capped, so more is noise.
constexpr std::size_t messages_kept = 64 * 1024;

// Reads a decode's two pipes: the reply lines until the helper's "end" line, its end of the
// pipe, or the helper's silence past the deadline (each line at most decode_reply_max bytes),
// and the messages beside. The helper is silent past the deadline when it has not ended the
// decode within the decode's wall-clock limit and helper_grace_ms from the decode's start, nor
// said within decode_wait_line_ms and helper_grace_ms that it still waits for a worker.
class decode_pipes
{
public:
  // `handed_over`: when the helper got the request, the decode's start unless it is told to wait.
  decode_pipes(int reply, int messages, std::int64_t handed_over, std::uint64_t wall_ms)
    : reply(reply), messages(messages), wall_ms(wall_ms)
  {
    started_at(handed_over);
  }

  std::vector<std::string> read_all()
  {
    while (!ended) {
      // A messages pipe at its end is polled no more: it would wake this at once, again and again.
      pollfd polled[2] = {{reply, POLLIN, 0}, {messages_ended ? -1 : messages, POLLIN, 0}};
      const std::int64_t left = deadline_ms - monotonic_ms();
      const int ready = left > 0 ? poll(polled, messages >= 0 ? 2 : 1, int(std::min<std::int64_t>(left, 60000))) : 0;
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready == 0 && left > 60000)
        continue;
      if (ready <= 0)
        break;
      if (polled[1].revents)
        drain_messages();
      if (polled[0].revents)
        read_reply();
    }
    if (messages >= 0 && !messages_ended)
      drain_messages(); // what the decode wrote before it ended
    return lines;
  }

  // True when the helper was silent past the deadline.
  bool late() const { return monotonic_ms() >= deadline_ms; }

  // The messages, written where the decode wrote them.
  void relay() const;

  // The last line the decode wrote to its standard error itself, not through a decoder's message
  // handler (libgomp's, the C++ runtime's before an abort): where a process exits with a failure
  // or aborts, it says why there. Empty where there is none.
  std::string last_plain_line() const;

private:
  void started_at(std::int64_t ms) { deadline_ms = ms + std::int64_t(added_bytes(wall_ms, helper_grace_ms)); }

  // A line of the helper's about the wait for a worker; false for a decode's own line.
  bool heard_waiting(const std::string& line)
  {
    if (line == "wait")
      deadline_ms = monotonic_ms() + decode_wait_line_ms + std::int64_t(helper_grace_ms);
    else if (line == "start")
      started_at(monotonic_ms());
    return line == "wait" || line == "start";
  }

  void read_reply()
  {
    char buffer[decode_reply_max];
    const ssize_t got = ::read(reply, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      return;
    ended = got <= 0;
    for (ssize_t i = 0; i < got && !ended; ++i) {
      if (buffer[i] != '\n') {
        if (partial.size() < std::size_t(decode_reply_max))
          partial += buffer[i];
        continue;
      }
      if (heard_waiting(partial)) {
        partial.clear();
        continue;
      }
      lines.push_back(std::exchange(partial, {}));
      ended = lines.back().rfind("end ", 0) == 0 || lines.size() > 4;
    }
  }

  void drain_messages()
  {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(messages, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR)
        continue;
      messages_ended = messages_ended || got == 0;
      if (got <= 0)
        return;
      text.append(buffer, std::size_t(std::min<ssize_t>(got, ssize_t(messages_kept - std::min(messages_kept, text.size())))));
    }
  }

  int reply, messages;
  std::uint64_t wall_ms;
  std::int64_t deadline_ms = 0;
  bool ended = false, messages_ended = false;
  std::string partial, text;
  std::vector<std::string> lines;
};

// A decode's Qt message, replayed through this process's handler; a fatal one ended the decode,
// not this program.
void replay_qt_message(const std::string& line)
{
  const int digit = line.size() > 1 ? line[1] - '0' : -1;
  QtMsgType type = digit >= QtDebugMsg && digit <= QtInfoMsg ? QtMsgType(digit) : QtWarningMsg;
  if (type == QtFatalMsg)
    type = QtCriticalMsg;
  QString message = QString::fromUtf8(line.data() + std::min<std::size_t>(2, line.size()),
                                      int(line.size() - std::min<std::size_t>(2, line.size())));
  message.replace(QLatin1Char(decode_message_break), QLatin1Char('\n'));
  qt_message_output(type, QMessageLogContext(), message);
}

void decode_pipes::relay() const
{
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == decode_message_cerr)
      std::cerr << line.substr(1) + '\n' << std::flush;
    else if (!line.empty() && line[0] == decode_message_qt)
      replay_qt_message(line);
    else
      std::fputs((line + '\n').c_str(), stderr);
  }
}

std::string decode_pipes::last_plain_line() const
{
  std::string last;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != decode_message_cerr && line[0] != decode_message_qt)
      last = line;
  return last.substr(0, 200);
}

std::int64_t monotonic_ms()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::vector<std::string> words_of(const std::string& line)
{
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

std::string seconds(std::uint64_t ms)
{
  return std::to_string((ms + 999) / 1000) + " s";
}

std::string signal_name(int number)
{
  const char* name = sigabbrev_np(number);
  return std::to_string(number) + (name ? std::string(" (SIG") + name + ")" : std::string());
}

// " (<said>)", or empty for nothing said.
std::string in_its_words(const std::string& said)
{
  return said.empty() ? std::string() : " (" + said + ")";
}

// Why a decode that ended as `end` failed, after its reply `line` (empty for none) and with `said`
// its last plain message, which an exit with a failure or an abort gives as the reason; empty when
// it replied "ok" and ended by itself.
std::string end_refusal(const std::string& decoder, const std::string& end, const std::string& line,
                        const std::string& said, const decode_limits& limits)
{
  const std::vector<std::string> how = words_of(end);
  std::uint64_t number = 0;
  const bool numbered = how.size() == 3 && parse_decimal(how[2], number) && number < 256;
  if (how.size() == 2 && how[1] == "time")
    return decoder + " took longer than " + seconds(limits.wall_ms);
  if (numbered && how[1] == "signal" && number == SIGXCPU)
    return decoder + " used more than " + std::to_string(limits.cpu_seconds) + " s of processor time";
  if (numbered && how[1] == "signal")
    return decoder + " ended on signal " + signal_name(int(number)) + in_its_words(number == SIGABRT ? said : "");
  if (numbered && how[1] == "start")
    return "the decoder helper can't start a decoder: " + std::string(std::strerror(int(number)));
  if (!numbered || how[1] != "exit")
    return "the decoder helper can't start a decode";
  if (number != 0)
    return decoder + " ended with exit code " + std::to_string(number) + in_its_words(said);
  if (line == "ok" || line.rfind("ok ", 0) == 0)
    return {};
  if (line.rfind("no ", 0) == 0 && line.size() > 3)
    return line.substr(3);
  return decoder + " gave no reply";
}

// A memfd; -1 with errno set when it can't be had. Memfds count against the user's file-size
// limit (RLIMIT_FSIZE): a write past it must fail and be told, not end this process.
int new_memfd(const char* name)
{
  fail_writes_past_file_size_limit();
  return memfd_create(name, MFD_CLOEXEC);
}

// Output memories of decodes that ended, kept for the next while they are small: a worker
// writes into pages a memfd holds already at half the cost of new ones, and closing one frees
// its pages (about 1 ms for a 1200 x 800 picture here). Never while a worker may hold one: only
// after the decode's end.
class output_memories
{
public:
  int take()
  {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!idle.empty()) {
        const auto [fd, bytes] = idle.back();
        idle.pop_back();
        idle_bytes -= bytes;
        return fd;
      }
    }
    return new_memfd("zentorra-decode");
  }
  void give_back(int fd)
  {
    struct stat status{};
    const std::lock_guard<std::mutex> lock(mutex);
    if (fstat(fd, &status) == 0 && idle.size() < most_kept &&
        idle_bytes + std::uint64_t(status.st_size) <= most_kept_bytes) {
      idle.emplace_back(fd, std::uint64_t(status.st_size));
      idle_bytes += std::uint64_t(status.st_size);
      return;
    }
    ::close(fd);
  }

private:
  static constexpr std::size_t most_kept = 4;
  static constexpr std::uint64_t most_kept_bytes = decode_copied_max; // no large picture's
  std::mutex mutex;
  std::vector<std::pair<int, std::uint64_t>> idle;
  std::uint64_t idle_bytes = 0;
};

output_memories& memories()
{
  static auto* kept = new output_memories; // never destroyed: decodes may end during the exit
  return *kept;
}

int output_memory()
{
  return memories().take();
}
}

decode_limits decode_limits_for(std::uint64_t memory_bytes, std::uint64_t input_bytes, std::uint64_t picture_bytes,
                                std::uint64_t work_units)
{
  decode_limits limits;
  limits.memory_bytes = added_bytes(added_bytes(memory_bytes, input_bytes), decode_helper_room_bytes);
  // Decoding ran at 58 MB a second of picture here at a load average of 18 (an 11900 x 11900
  // RGBA PNG, 566 MB, in 9.7 s of processor time in either store), 22-42 MB a second for a
  // lossless 6000 x 4000 JPEG 2000 (the slowest ordinary decoder), the work at 4 billion units a
  // second: each allowed a quarter to a half of that, so a file that makes a decoder loop on
  // past what it declares ends within seconds.
  const std::uint64_t for_picture = picture_bytes / 12000000, for_work = work_units / 1000000000;
  limits.cpu_seconds = added_bytes(decode_cpu_floor_seconds, added_bytes(for_picture, for_work));
  limits.wall_ms = decode_wall_ms_for(limits.cpu_seconds);
  limits.picture_bytes = picture_bytes;
  return limits;
}

std::uint64_t decode_wall_ms_for(std::uint64_t cpu_seconds)
{
  // A quarter of a core, as on a machine loaded four times over, and time to start.
  return added_bytes(decoded_bytes(cpu_seconds, 4000, 1), 10000);
}

decode_helper_run::decode_helper_run(int fd, std::uint64_t size, std::string decoder)
  : input(fd), size(size), out(output_memory()), decoder(std::move(decoder))
{
  if (out < 0)
    unusable = cant_hand_over(errno);
}

decode_helper_run::decode_helper_run(const unsigned char* data, std::size_t size, std::string decoder)
  : own_input(true), size(size), out(output_memory()), decoder(std::move(decoder))
{
  if (out < 0)
    unusable = cant_hand_over(errno);
  input = new_memfd("zentorra-decode-input");
  if (input >= 0 && write_all_at(input, data, size, 0))
    return;
  const int error = errno;
  if (input >= 0)
    ::close(std::exchange(input, -1));
  unusable = error == EFBIG ? past_file_size_limit("the data") : cant_hand_over(error);
}

std::string decode_helper_run::cant_hand_over(int error) const
{
  return "the data can't be handed to " + decoder + ": " + std::strerror(error);
}

decode_helper_run::~decode_helper_run()
{
  if (own_input && input >= 0)
    ::close(input);
  if (out >= 0 && reusable)
    memories().give_back(out);
  else if (out >= 0)
    ::close(out);
}

std::string decode_helper_run::run(const std::string& job, const std::vector<std::string>& arguments,
                                   const decode_limits& limits)
{
  // The request, the reply's lines, the helper's start: an allocation of this program's own that
  // fails on the way fails this decode, not the program.
  try {
    bool again = false;
    std::string why = run_once(job, arguments, limits, false, again);
    return again ? run_once(job, arguments, limits, true, again) : why;
  } catch (const std::bad_alloc&) {
    words.clear();
    answered = false;
    try {
      return own_memory_refusal();
    } catch (const std::bad_alloc&) {
      return "out of memory"; // short enough to need no allocation
    }
  }
}

std::string decode_helper_run::run_once(const std::string& job, const std::vector<std::string>& arguments,
                                        const decode_limits& limits, bool fresh, bool& again)
{
  again = false;
  words.clear();
  said.clear();
  answered = false;
  reusable = false;
  int ends[2], message_ends[2];
  if (input < 0 || out < 0)
    return unusable.empty() ? cant_hand_over(EBADF) : unusable;
  if (pipe2(ends, O_CLOEXEC) != 0)
    return cant_hand_over(errno);
  descriptor reply_in(ends[0]), reply_out(ends[1]);
  if (pipe2(message_ends, O_CLOEXEC) != 0)
    return cant_hand_over(errno);
  descriptor messages_in(message_ends[0]), messages_out(message_ends[1]);
  fcntl(messages_in.fd, F_SETFL, O_NONBLOCK); // drained whole at each wake
  const std::uint64_t memory = state().memory_for_tests ? state().memory_for_tests.load() : limits.memory_bytes;
  const std::string message =
    encode_decode_request({job, size, memory, limits.cpu_seconds, limits.wall_ms, limits.picture_bytes, fresh}, arguments);
  if (message.size() > decode_request_max)
    return "the request to " + decoder + " is too long";
  state().runs++;
  pid_t helper = 0;
  const std::int64_t handed_over = monotonic_ms();
  if (std::string why = hand_over(message, {input, out, reply_out.fd, messages_out.fd}, helper); !why.empty())
    return why;
  reply_out.close(); // the pipes end when the helper and the decode close theirs
  messages_out.close();
  decode_pipes pipes(reply_in.fd, messages_in.fd, handed_over, limits.wall_ms);
  const std::vector<std::string> lines = pipes.read_all();
  again = lines.size() == 2 && lines.front() == "again" && lines.back() == "end exit 0";
  if (again)
    return {}; // what it said is of a decode tried again
  pipes.relay();
  if (lines.empty() || lines.back().rfind("end ", 0) != 0) {
    const bool late = pipes.late();
    if (late)
      end_silent_helper(helper);
    return late || state().silenced == helper ? "the decoder helper stopped answering"
                                              : "the decoder helper ended during the decode";
  }
  const std::string line = lines.size() > 1 ? lines.front() : std::string();
  said = pipes.last_plain_line();
  const std::string why = end_refusal(decoder, lines.back(), line, said, limits);
  answered = lines.back() == "end exit 0" && (why.empty() || line.rfind("no ", 0) == 0);
  // The worker and the helper closed their descriptors of the output before this line.
  reusable = lines.back() == "end exit 0";
  if (why.empty())
    words = words_of(line.substr(2));
  return why;
}

namespace
{
// Memory for a copy of `length` bytes: the heap's, whose pages are warm where the last picture's
// were, for a small one; for a large one, which malloc would map afresh, pages of 2 MB.
std::shared_ptr<unsigned char> private_memory(std::uint64_t length)
{
  if (length <= decode_copied_max)
    return std::shared_ptr<unsigned char>(new (std::nothrow) unsigned char[std::size_t(length)],
                                          std::default_delete<unsigned char[]>());
  std::size_t mapped = 0;
  void* at = map_huge_pages(std::size_t(length), mapped);
  if (at == MAP_FAILED)
    return {};
  return std::shared_ptr<unsigned char>(static_cast<unsigned char*>(at),
                                        [mapped](unsigned char* p) { munmap(p, mapped); });
}
}

std::shared_ptr<unsigned char> decode_helper_run::output(std::uint64_t length, std::string& refusal)
{
  if (length == 0)
    return {};
  std::shared_ptr<unsigned char> copy;
  {
    // Under the user's address-space limit the copies of many loads at once would take it to its
    // last page, where this program's small allocations fail (ExifTool's reply, Qt's reader): a
    // copy is made where room stays beside it, one at a time, so that two don't share that room.
    static std::mutex taking;
    std::unique_lock<std::mutex> one_at_a_time(taking, std::defer_lock);
    if (address_space_limit() != 0)
      one_at_a_time.lock();
    try {
      if (length <= SIZE_MAX && address_space_fits(length))
        copy = private_memory(length);
    } catch (const std::bad_alloc&) { // the pointer's count; the memory went back
    }
  }
  if (!copy) {
    refusal = own_memory_refusal("for the decoded picture of " + std::to_string((length + 999999) / 1000000) + " MB");
    return {};
  }
  // A large picture's pages in the output are given back as they are copied: the picture is
  // held once, not twice, while it comes over. (Too large to be kept for the next decode.)
  const bool large = length > decode_copied_max;
  constexpr std::uint64_t step = std::uint64_t(16) << 20;
  for (std::uint64_t done = 0; copy && done < length; done += step) {
    const std::uint64_t part = std::min(length - done, step);
    if (!read_all_at(out, copy.get() + done, std::size_t(part), done)) {
      refusal = decoder + " handed over less than it said";
      return {};
    }
    if (large)
      fallocate(out, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(done), off_t(part));
  }
  return copy;
}

std::string decode_helper_program()
{
  const std::lock_guard<std::mutex> lock(state().mutex);
  return program_of(state());
}

void set_decode_helper_for_tests(const std::string& program)
{
  helper_state& s = state();
  const std::lock_guard<std::mutex> lock(s.mutex);
  end_helper(s);
  s.program = program;
}

void set_decode_memory_for_tests(std::uint64_t bytes)
{
  state().memory_for_tests = bytes;
}

std::uint64_t decode_helper_runs()
{
  return state().runs.load();
}

std::int64_t decode_helper_pid()
{
  const std::lock_guard<std::mutex> lock(state().mutex);
  return state().pid;
}

void set_decodes_in_process(bool in_process)
{
  state().in_process = in_process;
}

bool decodes_in_process()
{
  return state().in_process.load();
}
}
