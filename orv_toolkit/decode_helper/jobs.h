#pragma once
// The decodes the helper runs in the process it forks for each.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv
{
struct decode_job_input
{
  int fd;             // the data: its first `size` bytes
  std::uint64_t size;
  int output_fd;      // a memfd for what the job hands back
};

// Loads what every decode needs (plugins, decoders' tables) once, before the helper forks.
void prepare_decode_jobs();

// The reply line of `job` ("ok <words>" or "no <why>") after it wrote its output.
std::string run_decode_job(const std::string& job, const std::vector<std::string>& arguments,
                           const decode_job_input& input);

// Frees the blocks kept from decode to decode for the data and the picture.
void release_kept_blocks();

// Under the user's address-space limit a worker runs its decodes through Qt on the one thread of
// Qt's global pool: Qt's conversions and scaling hand a large picture's rows to the pool's threads and wait
// for ever for one the pool could not start, but on a thread of the pool they do the work in
// place. True where that thread runs; it is started at the first call, its stack no larger than
// a main thread's usual 8 MB, and kept for the process's life. Where it could not be started,
// the pool can't be used any more in this process.
bool decode_thread_runs();

// Runs `job` on that thread and waits for it; errno as the job left it.
std::string run_on_decode_thread(const std::function<std::string()>& job);

// LibRaw's jobs (raw_jobs.cpp): "raw-identify" and "raw-decode <flags> [<most threads>]".
std::string run_raw_job(const std::string& job, const std::vector<std::string>& arguments, const unsigned char* data,
                        std::size_t size, int output_fd);
}
