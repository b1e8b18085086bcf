/*
 * Runs the RAW helper program as a child process on Linux. The data is copied into an anonymous
 * memory file that can be sealed; its descriptor and a pipe's write end are handed to the child,
 * which replies one line on the pipe and writes any picture into the same memory. One
 * raw_helper_run can serve several run calls, each starting a fresh process under an address-space
 * cap and a deadline, reading the reply until the pipe closes, then waiting for the exit. output
 * maps the bytes past raw_helper_output_offset read-only. The helper's path and time limit are
 * process-wide state behind a mutex, which set_raw_helper_for_tests replaces.
 */
#include "orv/raw_helper.h"

#include "orv/child_process.h"
#include "orv/raw_decoder.h"
#include "orv/raw_helper_protocol.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv
{
namespace
{
// Shared by every run; each read or write of its fields takes the mutex.
struct helper_choice
{
  std::mutex mutex;
  std::string program; // empty: the one beside the executable
  int time_limit_ms = raw_helper_time_limit_ms;
};

helper_choice& choice()
{
  // A function-local static, built on first use, so it exists before any caller needs it.
  static helper_choice c;
  return c;
}

int time_limit_ms()
{
  const std::lock_guard<std::mutex> lock(choice().mutex);
  return choice().time_limit_ms;
}

// Owns one descriptor; close sets it to -1, so closing early and then destroying closes it only
// once.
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

// The reply line, read until the helper closes its end or the deadline passes; at most
// raw_helper_reply_max bytes are kept.
std::string read_reply(int fd, const QDeadlineTimer& deadline)
{
  std::string line;
  char buffer[raw_helper_reply_max];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The remaining time is clamped to 0, so once the deadline has passed, poll returns without
    // waiting.
    const int ready = poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime())));
    if (ready < 0 && errno == EINTR)
      continue;
    // A timeout or a poll error ends the reply with whatever has arrived so far.
    if (ready <= 0)
      return line;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return line;
    // Keeps at most raw_helper_reply_max bytes: with 4090 of 4096 held and 100 read, 6 are
    // appended. Later reads still drain the pipe until it closes.
    line.append(buffer, std::size_t(std::min<ssize_t>(got, raw_helper_reply_max - ssize_t(line.size()))));
  }
}

std::vector<std::string> words_of(const std::string& line)
{
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

// Why a helper that ended by itself failed; empty when it replied "ok".
std::string end_refusal(const child_process& process, const std::string& line)
{
  if (process.exitStatus() == QProcess::CrashExit)
    return "the RAW decoder ended on signal " + std::to_string(process.exitCode());
  if (process.exitCode() != 0)
    return "the RAW decoder ended with exit code " + std::to_string(process.exitCode());
  // The prefix test comes first, so back() is reached only on a non-empty line. A line cut off
  // before its newline is not taken as a reply.
  if (line.rfind("ok", 0) == 0 && line.back() == '\n')
    return {};
  // "no disk\n" (8 bytes) gives substr(3, 4), which is "disk".
  if (line.rfind("no ", 0) == 0 && line.back() == '\n')
    return line.substr(3, line.size() - 4);
  return "the RAW decoder gave no reply";
}

std::string seconds(int ms)
{
  // Rounds up: 1500 ms reads "2 s".
  return std::to_string((ms + 999) / 1000) + " s";
}

std::string started_refusal(child_process& process, const std::string& program)
{
  if (process.error() == QProcess::FailedToStart)
    return "the RAW decoder " + program + " can't be started";
  return {};
}

// LibRaw works through hundreds of megabytes of memory, all of it fresh in a new helper:
// glibc's malloc asks for huge pages for its large blocks there (where the system gives them on
// request), so far fewer pages are faulted in; a 12 MP DNG then decodes in about 0.7 of the time.
QProcessEnvironment helper_environment()
{
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
  // An existing GLIBC_TUNABLES value is kept, with the huge-page tunable appended after a ':'.
  environment.insert(QStringLiteral("GLIBC_TUNABLES"), (tunables.isEmpty() ? QString() : tunables + QLatin1Char(':')) +
                                                          QStringLiteral("glibc.malloc.hugetlb=1"));
  return environment;
}
}

std::string raw_helper_program()
{
  {
    const std::lock_guard<std::mutex> lock(choice().mutex);
    if (!choice().program.empty())
      return choice().program;
  }
  // Resolves the running executable through /proc; the helper is looked for in the same directory.
  const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return QFile::encodeName(QFileInfo(executable).absolutePath() + QStringLiteral("/zentorra-raw")).toStdString();
}

void set_raw_helper_for_tests(const std::string& program, int time_limit_ms)
{
  const std::lock_guard<std::mutex> lock(choice().mutex);
  choice().program = program;
  choice().time_limit_ms = time_limit_ms;
}

raw_helper_run::raw_helper_run(const unsigned char* data, std::size_t size) : size(size)
{
  // If creating or filling the memory fails, memory stays -1, and every later run refuses.
  memory = memfd_create("zentorra-raw", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memory >= 0 && !raw_helper_write(memory, data, size, 0)) {
    ::close(memory);
    memory = -1;
  }
}

raw_helper_run::~raw_helper_run()
{
  if (mapped)
    munmap(mapped, mapped_length);
  if (memory >= 0)
    ::close(memory);
}

std::string raw_helper_run::run(const char* mode, const std::vector<std::string>& arguments)
{
  int ends[2];
  if (memory < 0 || pipe2(ends, O_CLOEXEC) != 0)
    return "no shared memory for the RAW decoder";
  descriptor reply_in(ends[0]), reply_out(ends[1]);
  const std::string program = raw_helper_program();
  const int limit = time_limit_ms();
  child_process process;
  // Room for the decode's own limit, the copy of the data, and the helper's extra room.
  process.set_address_space_limit(raw_decode_limit_bytes + size + raw_helper_room_bytes);
  process.keep_descriptors({memory, reply_out.fd});
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessEnvironment(helper_environment());
  QStringList args{QString::fromLatin1(mode), QString::number(memory), QString::number(size),
                   QString::number(reply_out.fd)};
  for (const std::string& argument : arguments)
    args << QString::fromStdString(argument);
  const QDeadlineTimer deadline(limit);
  process.start(QFile::decodeName(program.c_str()), args);
  process.waitForStarted(int(std::max<qint64>(0, deadline.remainingTime())));
  reply_out.close(); // the helper's end closes with it, so the reply ends when it does
  if (const std::string why = started_refusal(process, program); !why.empty())
    return why;
  const std::string line = read_reply(reply_in.fd, deadline);
  // A false result with the process already not running means it has ended. Only a process that is
  // still running is killed and reported as over time.
  if (!process.waitForFinished(int(std::max<qint64>(0, deadline.remainingTime()))) &&
      process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    return "the RAW decoder took longer than " + seconds(limit);
  }
  const std::string why = end_refusal(process, line);
  // True only for a clean exit with code 0 that sent either "ok" or "no …". A crash, a nonzero
  // code or a missing reply leave it false.
  answered = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
             (why.empty() || line.rfind("no ", 0) == 0);
  // Drops the leading "ok"; splitting on whitespace also discards the closing newline.
  if (why.empty())
    words = words_of(line.substr(2));
  return why;
}

const unsigned char* raw_helper_run::output(std::uint64_t length)
{
  const std::uint64_t offset = raw_helper_output_offset(size);
  struct stat status{};
  // Sealed first: the memory can't shrink under the mapping (SIGBUS) whatever kept a descriptor.
  if (length == 0 || fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0 || fstat(memory, &status) != 0 ||
      std::uint64_t(status.st_size) < offset + length || length > SIZE_MAX)
    return nullptr;
  // The mapping stays in place until the destructor unmaps it, so the returned pointer lives as
  // long as this run.
  void* at = mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, memory, off_t(offset));
  if (at == MAP_FAILED)
    return nullptr;
  mapped = at;
  mapped_length = std::size_t(length);
  return static_cast<const unsigned char*>(at);
}
}
