#pragma once
#include <QString>

#include <functional>
#include <map>
#include <vector>

// Renaming a batch of files without ever overwriting one.
//
// New names may be other batch files' current names (renumbering 1,2,3 to 2,3,4, or a
// swap). The renames are therefore ordered so that each target is free when its turn
// comes; a cycle of names goes through a temporary name in the first file's folder and is
// turned back when one of its moves fails. No file is ever left under a temporary name: one
// that cannot get its own name back goes to a free numbered name beside it ("a (1).jpg"), its
// stem cut where the name would pass the file system's limit.

struct rename_step
{
  QString from;
  QString to;
};

// One chain or cycle of moves, in the order they must run. A cycle starts with a move of
// its first file to a temporary name and ends with the move out of it.
struct rename_group
{
  std::vector<rename_step> steps;
  bool cycle = false;
};

// The moves of one batch (old path to new path, the new paths distinct). Entries whose new
// path equals their old path are left out.
std::vector<rename_group> plan_renames(const std::map<QString, QString>& renames,
                                                   const std::function<QString(const QString&)>& temp_name);

// One entry that was not renamed, and why.
struct rename_failure
{
  enum class cause
  {
    system,      // the no-replace rename failed with `error` (an errno value; EEXIST: the name is taken)
    source_busy, // a thumbnail job kept reading the file
    empty_name,  // the new path is empty
    shared_name, // another entry has the same new path, so the batch was refused
    cycle_undone, // another move of its cycle of names failed, so this one was turned back
    no_folder,   // the folder of the new path does not exist (the file is still there)
    not_listed_once, // after a move in place (see rename_no_replace) or a batch that made one, its
                     // folder does not list it exactly once where the result says it is
    unlisted_moved_back, // after its move in place its folder did not list it under the new name, and
                         // it was moved back to its old name by that name
    folder_garbled,      // a move in place in this batch garbled its folder's listing (names no FAT
                         // name holds came, or names that still find a file went), so it was not renamed
    unfound,             // after a move in place in its folder, its name no longer found it: it was not renamed
    folder_lost_a_file,  // after a move in place in this batch another file of its folder was found by no
                         // name (see unfound), so it was not renamed
    too_long_for_card,   // fusefat would lose it under the new name: longer than `longest` characters, more
                         // directory entries than a cluster of the card's folders holds
    maybe_too_long_for_card // the same where the card's clusters could not be told, taken as the smallest
  };

  QString path; // the old path
  cause why = cause::system;
  int error = 0;
  // Where the file is when it could not be put back under its old path; empty when it is there.
  QString now_at{};
  int longest = 0; // too_long_for_card and maybe_too_long_for_card: the most characters a name may have
};

// Why an entry failed, as one short phrase: in English for the log, or in the user's language.
QString failure_reason(const rename_failure& failure, bool translated);

struct rename_result
{
  int total = 0;           // entries handled; entries already at their new path are no renames
  int failed = 0;          // entries not renamed
  int duplicate_names = 0; // entries whose target was taken by a file that stayed
  // Old path to new path of the renames that happened, also a failed entry's move to `now_at`.
  std::map<QString, QString> done;
  std::vector<rename_failure> failures; // the entries not renamed, in the order handled
  // Two entries had the same new path: the whole batch was refused before anything moved,
  // and every entry counts as failed.
  bool refused_duplicate_targets = false;
};

struct rename_hooks
{
  // Called once per entry before it is moved (the progress value); may be empty.
  std::function<void(int handled)> progress;
  // Called before a source is touched; returns false when the source stays busy, which
  // makes the entry fail. May be empty.
  std::function<bool(const QString& source)> wait_until_free;
};

// Runs the renames of `renames` (old path to new path) in a safe order with the no-replace
// rename, logging each failure with its reason. Never overwrites a file; a failed entry keeps
// its name. An entry whose new path is its old path is skipped silently; one whose new path
// is empty, or whose new name is longer than its folder takes (ENAMETOOLONG), fails before
// anything moves. A move made in place is followed by a reading of its folder: a file not listed
// exactly once under its new name is moved back to its old name at once, by name, and fails
// (unlisted_moved_back); one that cannot be moved back keeps its rename in `done`, so that undo moves
// it back, and its failure names where it is (not_listed_once, with `now_at`). Nothing more is moved
// into that folder in the batch, nor into one whose listing then showed garbling: a name no FAT name
// holds, a name listed twice, or a name gone from the listing that still finds a file
// (folder_garbled), nor into one whose listing then no longer showed a file of the batch that no name
// finds any more either (folder_lost_a_file; that file fails as unfound). Names another program makes
// or removes there meanwhile are no garbling. After a batch that made a move in place, its folders are
// read again, and a file moved that is not listed exactly once is moved back so too. On fusefat, a new
// name that needs more directory entries than a cluster of the card's folders holds fails before
// anything moves (too_long_for_card; maybe_too_long_for_card where the card can't be read).
// Takes any map and never throws on its input.
rename_result execute_renames(const std::map<QString, QString>& renames, const rename_hooks& hooks = {});

// Moves `from` to `to` only if `to` does not exist, atomically where the file system allows;
// where it has neither the no-replace rename nor hard links, `from` is renamed in place, keeping
// its times, once `to` is found free (another program creating `to` in between loses that file),
// and a name that file system is known to lose the file on refusing (fusefat) fails before the
// rename with the errno it would give; so does, with EUCLEAN, a name that needs more room than the
// old one in a folder whose listing fusefat has garbled.
// A `to` that exists only because the file system folds case (the same file, its name differing
// in letter case only) is no taken name: the move then goes through a temporary name beside.
// Returns 0 when moved, else the errno of the failure (EEXIST: `to` exists); the file is then
// at `from`, or, when it could not be put back there, at the name stored in `now_at`.
int rename_no_replace(const QString& from, const QString& to, QString* now_at = nullptr);

// A free name for a temporary move of `path`, in the same folder.
QString temporary_name_beside(const QString& path);
