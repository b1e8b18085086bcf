#pragma once
#include <memory>

class QString;

namespace orv
{
// Keeps the system from napping or throttling the application while long work runs: one
// activity for work the user waits for, one for background work. Starting a running
// activity does nothing; so does stopping one that is not running. The destructor does
// not end running activities. Belongs to one thread at a time.
class app_nap_manager
{
public:
  app_nap_manager();
  ~app_nap_manager();
  app_nap_manager(const app_nap_manager&) = delete;
  app_nap_manager& operator=(const app_nap_manager&) = delete;

  void start_user(const QString& reason);
  void stop_user();
  void start_background(const QString& reason);
  void stop_background();

  // Whether an activity token is held.
  bool user_running() const;
  bool background_running() const;

private:
  struct record;
  std::unique_ptr<record> d;
};
}
