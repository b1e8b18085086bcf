#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orv
{
// A named stopwatch with labelled steps. On destruction, when enabled, it prints the total
// and each step's seconds (and GB/s when an amount of bytes is known) to standard output.
// Belongs to one thread.
class scope_timer
{
public:
  struct step_record
  {
    std::string label;
    std::chrono::steady_clock::time_point time;
    int bytes = 0;
  };

  explicit scope_timer(std::string name = {});
  ~scope_timer();
  scope_timer(const scope_timer&) = delete;
  scope_timer& operator=(const scope_timer&) = delete;

  void step(const std::string& text = {}, int bytes = 0);

private:
  std::string name;
  std::vector<step_record> steps;

public:
  bool enabled = true;
  std::uint64_t bytes = 0;
  std::chrono::steady_clock::time_point start;
};
}
