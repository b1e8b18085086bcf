#include "orv/app_nap_manager.h"

#include <QString>

// Linux has no process activities: the tokens are kept so that the calls behave as on
// macOS, but nothing reaches the system.
namespace orv
{
namespace
{
struct activity_token
{
  QString reason;
};

void start(std::unique_ptr<activity_token>& token, const QString& reason)
{
  if (!token)
    token = std::make_unique<activity_token>(activity_token{reason});
}
}

struct app_nap_manager::record
{
  std::unique_ptr<activity_token> user_activity;
  std::unique_ptr<activity_token> background_activity;
};

app_nap_manager::app_nap_manager() : d(std::make_unique<record>()) {}

app_nap_manager::~app_nap_manager() = default;

void app_nap_manager::start_user(const QString& reason)
{
  start(d->user_activity, reason);
}

void app_nap_manager::stop_user()
{
  d->user_activity.reset();
}

void app_nap_manager::start_background(const QString& reason)
{
  start(d->background_activity, reason);
}

void app_nap_manager::stop_background()
{
  d->background_activity.reset();
}

bool app_nap_manager::user_running() const
{
  return d->user_activity != nullptr;
}

bool app_nap_manager::background_running() const
{
  return d->background_activity != nullptr;
}
}
