#include "decode_helper/jobs.h"

#include "orv/decode_job_freeimage.h"
#include "orv/decode_job_qimage.h"
#include "orv/decode_helper_protocol.h"
#include "orv/decode_limit.h"
#include "orv/decoder_messages.h"

#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <iostream>
#include <malloc.h>
#include <new>
#include <streambuf>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace orv
{
namespace
{
// The data for the job's life: read into a block kept from job to job where it is not large
// (a new mapping of a file costs more here than reading it into warm pages), else mapped.
class input_data
{
public:
  input_data(int fd, std::uint64_t size) : length(std::size_t(size))
  {
    if (size == 0 || size > SIZE_MAX)
      return;
    if (size > decode_copied_max) {
      at = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
      return;
    }
    copied = block().take(length, capacity);
    if (copied && !read_all_at(fd, copied, length, 0)) // the file shrank, or can't be read
      block().give_back(std::exchange(copied, nullptr), capacity);
  }
  ~input_data()
  {
    if (at != MAP_FAILED)
      munmap(at, length);
    if (copied)
      block().give_back(copied, capacity);
  }
  input_data(const input_data&) = delete;
  input_data& operator=(const input_data&) = delete;
  const unsigned char* bytes() const
  {
    return copied ? copied : at == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(at);
  }

  static kept_block& block()
  {
    static kept_block kept;
    return kept;
  }

private:
  void* at = MAP_FAILED;
  unsigned char* copied = nullptr;
  std::size_t length, capacity = 0;
};
}

namespace
{
// std::cerr in a decode: each line marked for the program, which writes it to its own std::cerr.
class marked_lines : public std::streambuf
{
protected:
  int overflow(int c) override
  {
    if (c == traits_type::eof())
      return 0;
    line += char(c);
    if (c == '\n')
      flush_line();
    return c;
  }
  int sync() override
  {
    if (!line.empty())
      flush_line();
    return 0;
  }

private:
  void flush_line()
  {
    if (line.back() != '\n')
      line += '\n';
    const std::string marked = decode_message_cerr + line;
    for (std::size_t done = 0; done < marked.size();) {
      const ssize_t written = write(STDERR_FILENO, marked.data() + done, marked.size() - done);
      if (written <= 0 && errno != EINTR)
        break;
      done += written > 0 ? std::size_t(written) : 0;
    }
    line.clear();
  }
  std::string line;
};
}

void prepare_decode_jobs()
{
  // The workers inherit it: malloc's arenas for Qt's pool threads would take a limit's room.
  fit_malloc_to_address_space_limit();
  static marked_lines cerr_lines;
  std::cerr.rdbuf(&cerr_lines);
  prepare_freeimage();
  prepare_qt_readers();
  // libtiff's handlers, installed with the first scope.
  const decoder_message_scope scope("");
}

namespace
{
std::string reply_of(const std::string& job, const std::vector<std::string>& arguments, const unsigned char* data,
                     std::size_t size, int output_fd)
{
  std::uint64_t fif = 0;
  if (job == "qimage")
    return qimage_job_reply(arguments, data, size, output_fd);
  if (job == "freeimage" && arguments.size() == 2 && parse_decimal(arguments[0], fif) && fif < 64) {
    const decoder_message_scope messages(arguments[1]);
    return freeimage_job_reply(int(fif), data, size, output_fd);
  }
  return run_raw_job(job, arguments, data, size, output_fd);
}
}

std::string run_decode_job(const std::string& job, const std::vector<std::string>& arguments,
                           const decode_job_input& input)
{
  const input_data data(input.fd, input.size);
  if (!data.bytes())
    return "no the data can't be read";
  try {
    return reply_of(job, arguments, data.bytes(), std::size_t(input.size), input.output_fd);
  } catch (const std::bad_alloc&) {
    return "no out of memory";
  }
}

void release_kept_blocks()
{
  input_data::block().release();
  output_pixels::block().release();
}

bool decode_thread_runs()
{
  static const bool runs = [] {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    pool->setStackSize(uint(std::min<std::uint64_t>(thread_stack_bytes(), std::uint64_t(8) << 20)));
    // It allocates while this thread waits: in malloc's main arena, not one of 64 MB of its own.
    mallopt(M_ARENA_MAX, 1);
    // Qt tells no failure to start a pool's thread; a thread started shows in the process's count.
    const std::uint64_t threads = status_number("Threads");
    std::promise<void> ran;
    pool->start([&ran] { ran.set_value(); });
    if (status_number("Threads") <= threads)
      return false;
    ran.get_future().wait(); // what it maps as it starts counts as the fresh worker's
    return true;
  }();
  return runs;
}

std::string run_on_decode_thread(const std::function<std::string()>& job)
{
  std::promise<std::pair<std::string, int>> ended; // the reply, and errno as the job left it
  QThreadPool::globalInstance()->start([&] {
    std::string reply = job();
    const int job_errno = errno;
    ended.set_value({std::move(reply), job_errno});
  });
  auto [reply, job_errno] = ended.get_future().get();
  errno = job_errno;
  return std::move(reply);
}
}
