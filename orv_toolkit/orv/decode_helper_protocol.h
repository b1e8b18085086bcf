#pragma once
// What the program and its decoder helper (zentorra-decode, orv_toolkit/decode_helper) agree on.
//
// The helper is started once as "zentorra-decode serve <the program's pid>" with one end of a
// SOCK_SEQPACKET socket as descriptor 3; it ends when the other end closes or the program ends
// (its parent-death signal), and ends every decode it runs with it. Each decode is one message
// on that socket: the words of the request, each ended by a NUL byte (the job, the limits, the
// picture's size, whether it wants a fresh worker, the job's own arguments), with four
// descriptors: the input (its first <size> bytes are the data), the output (a memfd the job
// fills), the write end of the reply pipe and that of the messages pipe. The helper hands the
// decode to one of its worker processes, under the limits; the worker writes its reply line on
// the pipe ("ok <words>", "no <why>", or "again" where a worker that had served before ran out
// of address space: the program asks once more for a fresh worker, leaving out what that decode
// said), and once the decode has ended the helper writes how ("end exit <code>", "end signal
// <number>", "end time"), then closes its end; a worker kept for further decodes writes "end exit
// 0" itself, once it has closed all else the request gave it, and then tells the helper. A decode that can't be given
// a worker at once is told "wait", again every decode_wait_line_ms while it waits, and "start"
// when it is given one (its wall-clock limit counts from there); one that can't be given a
// worker at all ends as "end start <errno>" (the fork's, or the descriptor's, failure). Every
// line is at most decode_reply_max bytes and ends with "\n".
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <fcntl.h>

namespace orv
{
constexpr int decode_reply_max = 512;

// How often a decode waiting for a worker is told that it waits.
constexpr std::int64_t decode_wait_line_ms = 2000;

// The descriptors a request carries, in this order.
constexpr int decode_request_fds = 4;

// Marks, at a message line's start, a line written to std::cerr, and a Qt message (followed by
// the QtMsgType's digit, its own line breaks as decode_message_break).
constexpr char decode_message_cerr = '\x01';
constexpr char decode_message_qt = '\x02';
constexpr char decode_message_break = '\x03';

// The most a request may hold: its words with their NULs.
constexpr std::size_t decode_request_max = 4096;

// The request's first words, before the job's own arguments.
struct decode_request_head
{
  std::string job;
  std::uint64_t size = 0;          // the input's bytes
  std::uint64_t memory_bytes = 0;  // the cap on what the decode commits (RLIMIT_DATA)
  std::uint64_t cpu_seconds = 0;   // its processor time (RLIMIT_CPU)
  std::uint64_t wall_ms = 0;       // its time on the clock, after which the helper kills it
  std::uint64_t picture_bytes = 0; // the decoded picture's size by the size check; 0: not known
  bool fresh = false;              // in a worker of its own that served no decode before
};

// The words of a request, NUL-ended.
inline std::string encode_decode_request(const decode_request_head& head, const std::vector<std::string>& arguments)
{
  std::string message;
  for (const std::string& word :
       {head.job, std::to_string(head.size), std::to_string(head.memory_bytes), std::to_string(head.cpu_seconds),
        std::to_string(head.wall_ms), std::to_string(head.picture_bytes), std::string(head.fresh ? "1" : "0")})
    message += word + '\0';
  for (const std::string& word : arguments)
    message += word + '\0';
  return message;
}

// Writes all `length` bytes at `offset` of `fd` (a memfd). False when a write fails.
inline bool write_all_at(int fd, const unsigned char* bytes, std::size_t length, std::uint64_t offset)
{
  while (length > 0) {
    const ssize_t written = pwrite(fd, bytes, length, off_t(offset));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes += written;
    length -= std::size_t(written);
    offset += std::uint64_t(written);
  }
  return true;
}

// Reads all `length` bytes at `offset` of `fd` into `bytes`. False when a read fails or the
// file ends first.
inline bool read_all_at(int fd, unsigned char* bytes, std::size_t length, std::uint64_t offset)
{
  while (length > 0) {
    const ssize_t got = pread(fd, bytes, length, off_t(offset));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    bytes += got;
    length -= std::size_t(got);
    offset += std::uint64_t(got);
  }
  return true;
}

// Sends a request's words with its descriptors as one message on the socket `fd`. False when
// it did not go whole.
inline bool send_decode_request(int fd, const std::string& message, const int (&fds)[decode_request_fds])
{
  iovec io{const_cast<char*>(message.data()), message.size()};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof fds)] = {};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = space;
  m.msg_controllen = sizeof space;
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  ssize_t sent;
  do
    sent = sendmsg(fd, &m, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == ssize_t(message.size());
}

// Data and pictures go over by copies: a page a process touches for the first time costs far
// more than a copy here (about 3 ms a MB against 0.2, on a virtual machine above all). Up to
// this size they are copied into memory kept warm (as they would have landed in the program's
// heap's warm pages), larger into fresh memory of 2 MB pages (malloc maps such afresh anyway).
constexpr std::uint64_t decode_copied_max = std::uint64_t(32) << 20;

// `length` rounded up to whole pages of 2 MB.
inline std::size_t in_huge_pages(std::size_t length)
{
  constexpr std::size_t huge = std::size_t(2) << 20;
  return (length + huge - 1) / huge * huge;
}

// Fresh private memory of at least `length` bytes in pages of 2 MB where the kernel has them (a
// fresh page of 4 KB costs about 3 ms a MB to first touch here, one of 2 MB a fiftieth of that);
// `mapped` is how much, for munmap. MAP_FAILED when it can't be had.
inline void* map_huge_pages(std::size_t length, std::size_t& mapped)
{
  mapped = in_huge_pages(length);
  void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at != MAP_FAILED)
    madvise(at, mapped, MADV_HUGEPAGE);
  return at;
}

// One block of memory kept from decode to decode, so that its pages stay mapped and warm; a
// second taker while it is out gets a block of its own.
class kept_block
{
public:
  // At least `bytes` long, with how long it is; null when the memory can't be had.
  unsigned char* take(std::size_t bytes, std::size_t& capacity)
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (kept && kept_capacity >= bytes) {
      capacity = std::exchange(kept_capacity, 0);
      return std::exchange(kept, nullptr);
    }
    // One too small goes first: it would take room while the larger is made, and then go.
    delete[] std::exchange(kept, nullptr);
    kept_capacity = 0;
    capacity = bytes;
    return new (std::nothrow) unsigned char[bytes];
  }
  // Kept for the next taker where it is the larger.
  void give_back(unsigned char* bytes, std::size_t capacity)
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (kept && kept_capacity >= capacity) {
      delete[] bytes;
      return;
    }
    delete[] kept;
    kept = bytes;
    kept_capacity = capacity;
  }
  // Frees what is kept.
  void release()
  {
    const std::lock_guard<std::mutex> lock(mutex);
    delete[] std::exchange(kept, nullptr);
    kept_capacity = 0;
  }

private:
  std::mutex mutex;
  unsigned char* kept = nullptr;
  std::size_t kept_capacity = 0;
};

// The output a job writes its picture into, `bytes` long, written into the output memfd by
// hand_over(): up to decode_copied_max a block kept from decode to decode; beyond, fresh memory
// of 2 MB pages, given back as it is handed over. The memfd's pages never counted in the
// decode's memory cap: neither do these, which the cap is raised by while they live.
class output_pixels
{
public:
  output_pixels() = default;
  output_pixels(int fd, std::uint64_t bytes) { make(fd, bytes); }
  ~output_pixels()
  {
    if (at != MAP_FAILED) {
      munmap(at, mapped);
      setrlimit(RLIMIT_DATA, &cap);
    }
    if (copied)
      block().give_back(copied, capacity);
  }
  output_pixels(const output_pixels&) = delete;
  output_pixels& operator=(const output_pixels&) = delete;

  // False where it is made already, or the memory can't be had.
  bool make(int fd, std::uint64_t bytes)
  {
    // Sized first: a memfd used before holds no bytes past this picture's.
    if (bytes == 0 || bytes > SIZE_MAX / 2 || at != MAP_FAILED || copied || ftruncate(fd, off_t(bytes)) != 0)
      return false;
    out = fd;
    length = std::size_t(bytes);
    if (bytes <= decode_copied_max) {
      copied = block().take(length, capacity);
      return copied != nullptr;
    }
    if (getrlimit(RLIMIT_DATA, &cap) != 0)
      return false;
    rlimit raised = cap;
    if (raised.rlim_cur != RLIM_INFINITY)
      raised.rlim_cur = std::min<rlim_t>(raised.rlim_max, raised.rlim_cur + rlim_t(in_huge_pages(length)));
    if (setrlimit(RLIMIT_DATA, &raised) != 0)
      return false;
    at = map_huge_pages(length, mapped);
    if (at == MAP_FAILED)
      setrlimit(RLIMIT_DATA, &cap);
    return at != MAP_FAILED;
  }
  // Null where it was not made.
  unsigned char* bytes() const { return copied ? copied : at == MAP_FAILED ? nullptr : static_cast<unsigned char*>(at); }

  // Puts what was written into the memfd, from its start; a large picture's pages are given
  // back behind, so that it is held once, not twice. False when a write fails.
  bool hand_over()
  {
    if (copied)
      return write_all_at(out, copied, length, 0);
    constexpr std::size_t step = std::size_t(16) << 20;
    for (std::size_t done = 0; at != MAP_FAILED && done < length; done += step) {
      const std::size_t part = std::min(step, length - done);
      if (!write_all_at(out, bytes() + done, part, done))
        return false;
      madvise(bytes() + done, part, MADV_DONTNEED);
    }
    return at != MAP_FAILED;
  }

  // The block kept for the next picture.
  static kept_block& block()
  {
    static kept_block kept;
    return kept;
  }

private:
  int out = -1;
  void* at = MAP_FAILED;
  unsigned char* copied = nullptr;
  std::size_t length = 0, capacity = 0, mapped = 0;
  rlimit cap{};
};

// Why `what` can't go through a memfd: memfds count against the user's file-size limit
// (RLIMIT_FSIZE, which shells set with "ulimit -f").
inline std::string past_file_size_limit(const std::string& what)
{
  rlimit limit{};
  std::string size;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    size = limit.rlim_cur >= (1 << 20) ? " of " + std::to_string(limit.rlim_cur >> 20) + " MB"
                                       : " of " + std::to_string(limit.rlim_cur >> 10) + " KB";
  return what + " is larger than the file-size limit" + size + " (ulimit -f)";
}

// The user's address-space limit (RLIMIT_AS, which shells set with "ulimit -v"), which every
// mapping of a decode counts against, thread stacks and code included; 0 where there is none.
inline std::uint64_t address_space_limit()
{
  rlimit limit{};
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? std::uint64_t(limit.rlim_cur) : 0;
}

// The stack a new thread gets (the user's stack limit, "ulimit -s"; 8 MB where it is unlimited).
inline std::uint64_t thread_stack_bytes()
{
  rlimit stack{};
  return getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? std::uint64_t(stack.rlim_cur)
                                                                                   : std::uint64_t(8) << 20;
}

// The number the `field` of /proc/self/status gives ("Threads", or "VmSize" in kB); 0 when
// unknown. Allocates nothing, so that it may be asked where memory runs short.
inline std::uint64_t status_number(const char* field)
{
  char text[8192];
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
  if (fd >= 0)
    ::close(fd);
  char key[32];
  if (got <= 0 || std::snprintf(key, sizeof key, "\n%s:", field) >= int(sizeof key))
    return 0;
  text[got] = '\0';
  const char* at = std::strstr(text, key);
  unsigned long long number = 0;
  if (!at || std::sscanf(at + std::strlen(key), " %llu", &number) != 1)
    return 0;
  return std::uint64_t(number);
}

// What this process holds by the `field` of /proc/self/status ("VmData": what it has committed,
// "VmSize": its address space), in bytes; 0 when unknown. Allocates nothing.
inline std::uint64_t held_bytes(const char* field)
{
  return status_number(field) * 1024;
}

// That limit as a refusal names it: "the address-space limit of 2048 MB (ulimit -v)".
inline std::string address_space_limit_named()
{
  return "the address-space limit of " + std::to_string(address_space_limit() >> 20) + " MB (ulimit -v)";
}

// `bytes` in whole megabytes, rounded up, as a refusal names them: "92 MB".
inline std::string megabytes_text(std::uint64_t bytes)
{
  return std::to_string((bytes >> 20) + ((bytes & ((std::uint64_t(1) << 20) - 1)) != 0)) + " MB";
}

// A decimal number of at most 18 digits, nothing else.
inline bool parse_decimal(const std::string& text, std::uint64_t& value)
{
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stoull(text);
  return true;
}
}

namespace orv
{
// The words "<tag> <number> ..." of a reply into `fields`, in order; false when the tag differs,
// a number is missing, or one is no number.
inline bool parse_numbered_words(const std::vector<std::string>& words, const char* tag,
                                 std::initializer_list<std::uint64_t*> fields)
{
  if (words.size() != 1 + fields.size() || words[0] != tag)
    return false;
  std::size_t i = 1;
  for (std::uint64_t* field : fields)
    if (!parse_decimal(words[i++], *field))
      return false;
  return true;
}
}
