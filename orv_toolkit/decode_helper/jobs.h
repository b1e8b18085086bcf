#pragma once
// The decodes the helper runs in the process it forks for each.
#include <cstdint>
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

// LibRaw's jobs (raw_jobs.cpp): "raw-identify" and "raw-decode <flags> [<most threads>]".
std::string run_raw_job(const std::string& job, const std::vector<std::string>& arguments, const unsigned char* data,
                        std::size_t size, int output_fd);
}
