#include "rename_plan.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The reasons the user is told in words of the program's own; other errors keep the system's text.
const char* reason_text(const rename_failure& failure)
{
  switch (failure.why) {
  case rename_failure::cause::source_busy:
    return QT_TRANSLATE_NOOP("rename_failure", "the file stayed in use by the thumbnail maker");
  case rename_failure::cause::empty_name:
    return QT_TRANSLATE_NOOP("rename_failure", "the new name is empty");
  case rename_failure::cause::shared_name:
    return QT_TRANSLATE_NOOP("rename_failure", "another file would get the same name");
  case rename_failure::cause::cycle_undone:
    return QT_TRANSLATE_NOOP("rename_failure", "it swaps names with a file that could not be renamed");
  case rename_failure::cause::system:
    break;
  }
  switch (failure.error) {
  case EEXIST:
    return QT_TRANSLATE_NOOP("rename_failure", "a file with the new name already exists");
  case EACCES:
  case EPERM:
    return QT_TRANSLATE_NOOP("rename_failure", "permission denied");
  case ENAMETOOLONG:
    return QT_TRANSLATE_NOOP("rename_failure", "the new name is too long");
  case ENOENT:
    return QT_TRANSLATE_NOOP("rename_failure", "the file is gone");
  case EROFS:
    return QT_TRANSLATE_NOOP("rename_failure", "the folder is read-only");
  default:
    return nullptr;
  }
}

// A batch's moves form chains and cycles: every path is the source of at most one move
// and, the new names being distinct, the target of at most one.
std::vector<QString> chain_ending_at(const QString& last, const std::map<QString, QString>& by_target)
{
  std::vector<QString> chain{last};
  for (auto it = by_target.find(last); it != by_target.end(); it = by_target.find(it->second))
    chain.push_back(it->second);
  return chain; // chain[i+1] moves to chain[i]
}

std::vector<rename_step> chain_steps(const std::vector<QString>& chain)
{
  std::vector<rename_step> steps;
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    steps.push_back({chain[i + 1], chain[i]});
  return steps;
}

rename_group cycle_group(const QString& first, const std::map<QString, QString>& renames,
                         const std::map<QString, QString>& by_target,
                         const std::function<QString(const QString&)>& temp_name, QSet<QString>& seen)
{
  // first -> temp, then everything that moves into the freed names, last temp -> first's target.
  const QString temp = temp_name(first);
  rename_group group{{{first, temp}}, true};
  QString free_name = first;
  for (QString source = by_target.at(first); source != first; source = by_target.at(source)) {
    group.steps.push_back({source, free_name});
    seen.insert(source);
    free_name = source;
  }
  group.steps.push_back({temp, renames.at(first)});
  seen.insert(first);
  return group;
}

bool is_cycle(const QString& start, const std::map<QString, QString>& renames)
{
  QString at = start;
  for (size_t n = 0; n <= renames.size(); ++n) {
    const auto it = renames.find(at);
    if (it == renames.end())
      return false;
    at = it->second;
    if (at == start)
      return true;
  }
  return false;
}
}

std::vector<rename_group> plan_renames(const std::map<QString, QString>& renames,
                                       const std::function<QString(const QString&)>& temp_name)
{
  std::map<QString, QString> moves;
  for (const auto& [from, to] : renames)
    if (from != to)
      moves.emplace(from, to);
  std::map<QString, QString> by_target;
  for (const auto& [from, to] : moves)
    by_target.emplace(to, from);

  std::vector<rename_group> groups;
  QSet<QString> seen;
  // Chains end at a target that is not a source; they run from that end backwards.
  for (const auto& [from, to] : moves) {
    if (moves.count(to) == 0) {
      const auto chain = chain_ending_at(to, by_target);
      for (const auto& path : chain)
        seen.insert(path);
      groups.push_back({chain_steps(chain), false});
    }
  }
  for (const auto& [from, to] : moves) {
    if (!seen.contains(from) && is_cycle(from, moves))
      groups.push_back(cycle_group(from, moves, by_target, temp_name, seen));
  }
  return groups;
}

QString temporary_name_beside(const QString& path)
{
  const QFileInfo info(path);
  for (;;) {
    const QString candidate = info.absolutePath() + "/.zentorra-move-" +
                              QString::number(QRandomGenerator::global()->generate64(), 36);
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
      return candidate;
  }
}

int rename_no_replace(const QString& from, const QString& to)
{
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  if (syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  // File systems without the atomic form: Qt's rename, which also refuses a taken target.
  if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
    return EEXIST;
  errno = 0;
  if (QFile::rename(from, to))
    return 0;
  return errno != 0 ? errno : EIO;
}

QString failure_reason(const rename_failure& failure, bool translated)
{
  const char* text = reason_text(failure);
  if (!text)
    return QString::fromLocal8Bit(strerror(failure.error));
  return translated ? QCoreApplication::translate("rename_failure", text) : QString::fromLatin1(text);
}

namespace
{
void log_failure(const rename_step& step, const rename_failure& failure)
{
  qWarning("Could not rename '%s' to '%s': %s", step.from.toUtf8().constData(), step.to.toUtf8().constData(),
           failure_reason(failure, false).toUtf8().constData());
}

struct runner
{
  const rename_hooks& hooks;
  rename_result& result;

  void tick()
  {
    ++result.total;
    if (hooks.progress)
      hooks.progress(result.total);
  }

  // One no-replace move: nothing when it was made, else why not. A taken target is logged
  // and counted, and the move then fails.
  std::optional<rename_failure> move(const rename_step& step)
  {
    if (hooks.wait_until_free && !hooks.wait_until_free(step.from))
      return logged(step, {step.from, rename_failure::cause::source_busy});
    const int error = rename_no_replace(step.from, step.to);
    if (error == EEXIST) {
      qWarning("%s already exists", step.to.toUtf8().constData());
      ++result.duplicate_names;
    }
    if (error != 0)
      return logged(step, {step.from, rename_failure::cause::system, error});
    return std::nullopt;
  }

  static rename_failure logged(const rename_step& step, const rename_failure& failure)
  {
    log_failure(step, failure);
    return failure;
  }

  void fail(const rename_failure& failure)
  {
    ++result.failed;
    result.failures.push_back(failure);
  }

  // Refused before anything moves.
  void refuse(const rename_step& step, rename_failure::cause why)
  {
    tick();
    fail(logged(step, {step.from, why}));
  }

  void chain(const std::vector<rename_step>& steps)
  {
    for (const auto& step : steps) {
      tick();
      if (const auto failure = move(step))
        fail(*failure);
      else
        result.done.emplace(step.from, step.to);
    }
  }

  // All or nothing: on a failure the moves made so far are turned back, the first file
  // last, out of its temporary name.
  void cycle(const std::vector<rename_step>& steps)
  {
    const size_t entries = steps.size() - 1;
    for (size_t i = 0; i < entries; ++i)
      tick();
    size_t made = 0;
    std::optional<rename_failure> failure;
    while (made < steps.size() && !(failure = move(steps[made])))
      ++made;
    if (!failure) {
      for (size_t i = 1; i + 1 < steps.size(); ++i)
        result.done.emplace(steps[i].from, steps[i].to);
      result.done.emplace(steps.front().from, steps.back().to);
      return;
    }
    // The failed step is entry `made % entries`'s (the last step moves the first file).
    for (size_t i = 0; i < entries; ++i) {
      const rename_step entry{steps[i].from, i == 0 ? steps.back().to : steps[i].to};
      if (i == made % entries)
        fail({entry.from, failure->why, failure->error});
      else
        fail(logged(entry, {entry.from, rename_failure::cause::cycle_undone}));
    }
    turn_back(steps, made);
  }

  static void turn_back(const std::vector<rename_step>& steps, size_t made)
  {
    if (made == 0)
      return;
    for (size_t i = made; i-- > 1;)
      rename_no_replace(steps[i].to, steps[i].from);
    if (rename_no_replace(steps.front().to, steps.front().from) != 0)
      qCritical("Could not move '%s' back to '%s'.", steps.front().to.toUtf8().constData(),
                steps.front().from.toUtf8().constData());
  }
};

// The first new path that two entries share, or none when all differ. Entries that keep
// their path count too: another file cannot take a name that stays in use.
std::optional<QString> shared_target(const std::map<QString, QString>& renames)
{
  QSet<QString> targets;
  for (const auto& [from, to] : renames) {
    if (targets.contains(to))
      return to;
    targets.insert(to);
  }
  return std::nullopt;
}

rename_result refuse_batch(const std::map<QString, QString>& renames, const QString& target)
{
  qWarning("Not renaming: several files would get the name '%s'.", target.toUtf8().constData());
  rename_result result;
  result.refused_duplicate_targets = true;
  for (const auto& [from, to] : renames) {
    if (from == to)
      continue;
    ++result.total;
    ++result.failed;
    result.failures.push_back({from, rename_failure::cause::shared_name});
  }
  return result;
}
}

rename_result execute_renames(const std::map<QString, QString>& renames, const rename_hooks& hooks)
{
  if (const auto target = shared_target(renames))
    return refuse_batch(renames, *target);
  rename_result result;
  runner run{hooks, result};
  std::map<QString, QString> usable;
  for (const auto& [from, to] : renames) {
    if (to.isEmpty() && !from.isEmpty())
      run.refuse({from, to}, rename_failure::cause::empty_name);
    else
      usable.emplace(from, to);
  }
  for (const auto& group : plan_renames(usable, temporary_name_beside)) {
    if (group.cycle)
      run.cycle(group.steps);
    else
      run.chain(group.steps);
  }
  return result;
}
