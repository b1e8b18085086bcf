#pragma once
// Hands decodes to the decoder helper program (orv/decode_helper_protocol.h): no third-party
// decoder runs in this process. The helper is started at the first decode and kept; every
// decode runs in one of its worker processes, under limits, so that a decoder that crashes,
// aborts, passes its memory cap or runs on fails that decode only. A worker serves decodes one
// after another while they end well; one whose decode failed in any way ends, and a camera RAW
// decode gets a fresh worker.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv
{
// The limits of one decode.
struct decode_limits
{
  std::uint64_t memory_bytes = 0; // what it may commit (data, heap, anonymous mappings, thread stacks)
  std::uint64_t cpu_seconds = 0;  // processor time, all its threads together
  std::uint64_t wall_ms = 0;      // time on the clock: a backstop for a stopped or starved decode
  std::uint64_t picture_bytes = 0; // the decoded picture's size by the size check, for a refusal; 0: not known
};

// Room beside what a decode may allocate by the size checks, in its memory cap: the helper's
// own data, the decoders' tables, malloc's slack.
constexpr std::uint64_t decode_helper_room_bytes = std::uint64_t(256) << 20;

// Time every decode gets, whatever its size: enough for any file a size check lets through
// with little work to start, decode and hand over on a loaded machine.
constexpr std::uint64_t decode_cpu_floor_seconds = 4;

// The limits of a decode that may hold `memory_bytes` (the size check's count, 0 for none) and
// that the size check counted `picture_bytes` and `work_units` of work for (decode_limit.h):
// a floor, and time for the picture and the work at a tenth of the speed measured here.
decode_limits decode_limits_for(std::uint64_t memory_bytes, std::uint64_t input_bytes, std::uint64_t picture_bytes,
                                std::uint64_t work_units);

// The wall-clock limit that goes with a processor-time limit: a decode on a loaded machine gets
// a share of a core.
std::uint64_t decode_wall_ms_for(std::uint64_t cpu_seconds);

// One decode in the helper, of data read through a descriptor.
class decode_helper_run
{
public:
  // The first `size` bytes of `fd` (borrowed: read by the helper while the decode runs).
  decode_helper_run(int fd, std::uint64_t size, std::string decoder = "the decoder");
  // A copy of `data`.
  decode_helper_run(const unsigned char* data, std::size_t size, std::string decoder = "the decoder");
  ~decode_helper_run();
  decode_helper_run(const decode_helper_run&) = delete;
  decode_helper_run& operator=(const decode_helper_run&) = delete;

  // Runs `job` with `arguments` under `limits` and waits for its end; a decode that ran out of
  // address space in a worker that had served before is run once more in a fresh worker, what
  // the first said left out. Empty when the decode replied "ok" and ended by itself; else why
  // not, for a message: its own "no <why>", the signal that ended it or its exit code (with its
  // last words on standard error where it exited with a failure or aborted), a limit it passed, a
  // helper that can't be started or stopped answering, or this program's memory where it ran out
  // on the way (orv::own_memory_refusal).
  std::string run(const std::string& job, const std::vector<std::string>& arguments, const decode_limits& limits);

  // True when the decode ended by itself with a reply, "ok" or "no <why>".
  bool replied() const { return answered; }

  // The words of its reply after "ok".
  const std::vector<std::string>& reply() const { return words; }

  // The last line the decode wrote to its standard error itself, not through a decoder's
  // message handler (libgomp's before it exits, the C++ runtime's before an abort); empty where
  // there is none or the helper did not tell how the decode ended.
  const std::string& last_words() const { return said; }

  // A copy of the first `length` bytes of what it wrote, the caller's own: it lives while a copy
  // of the pointer does. Null for 0, and where no copy can be made: then `refusal` says why, that
  // it wrote fewer, or that this program has no memory for the copy (orv::own_memory_refusal).
  std::shared_ptr<unsigned char> output(std::uint64_t length, std::string& refusal);

private:
  // One attempt; `fresh` asks for a worker that served no decode before. Sets `again` where the
  // decode is to be tried once more so.
  std::string run_once(const std::string& job, const std::vector<std::string>& arguments, const decode_limits& limits,
                       bool fresh, bool& again);
  std::string cant_hand_over(int error) const;

  int input = -1;
  bool own_input = false;
  std::uint64_t size;
  int out = -1;
  std::string decoder;
  std::string unusable; // why the data can't be handed over; empty when it can
  std::vector<std::string> words;
  std::string said; // last_words()
  bool answered = false;
  bool reusable = false; // the output memory, by the next decode
};

// The helper program: "zentorra-decode" in the folder of the running executable, unless a test
// named another.
std::string decode_helper_program();

// Test seam: the helper program of decodes started from now on (a running helper of another
// program is ended first); empty goes back to the one beside the executable.
void set_decode_helper_for_tests(const std::string& program);

// Test seam: caps every decode's memory at `bytes` from now on (0: each its own limits), so that
// a test can make a real decoder run out of memory.
void set_decode_memory_for_tests(std::uint64_t bytes);

// How many decodes were handed to the helper so far: a size check's refusal hands over none.
std::uint64_t decode_helper_runs();

// The process id of the running helper; 0 when none runs.
std::int64_t decode_helper_pid();

// Benchmarks: from now on the stores and the thumbnail road run their decoders in this process,
// as before the helper, so that both can be timed in one run. Never set in the program.
void set_decodes_in_process(bool in_process);
bool decodes_in_process();
}
