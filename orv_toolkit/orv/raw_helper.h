#pragma once
// Runs the RAW decoder's helper program (raw_helper_program, orv/raw_helper_protocol.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv
{
// One run of the helper on a copy of the data, in shared memory it hands over by descriptor.
class raw_helper_run
{
public:
  raw_helper_run(const unsigned char* data, std::size_t size);
  ~raw_helper_run();
  raw_helper_run(const raw_helper_run&) = delete;
  raw_helper_run& operator=(const raw_helper_run&) = delete;

  // Runs the helper in `mode` with `arguments` after the descriptors, and waits, at most its
  // time limit, for its end. Empty when it ended by itself with 0 and replied "ok"; else why
  // not: its own "no <why>", the signal that ended it, the time limit.
  std::string run(const char* mode, const std::vector<std::string>& arguments = {});

  // True when it ended by itself with a reply, "ok" or "no <why>".
  bool replied() const { return answered; }

  // The words of its reply after "ok".
  const std::vector<std::string>& reply() const { return words; }

  // The `length` bytes it wrote from raw_helper_output_offset on, valid while this run lives;
  // null when it wrote fewer. Call after run.
  const unsigned char* output(std::uint64_t length);

private:
  int memory = -1;
  std::size_t size;
  std::vector<std::string> words;
  bool answered = false;
  void* mapped = nullptr;
  std::size_t mapped_length = 0;
};
}
