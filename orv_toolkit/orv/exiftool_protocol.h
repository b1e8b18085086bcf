#pragma once
// ExifTool's stay-open argument format, as plain functions without threads or processes.
#include "orv/exif_tag_map.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace orv::exiftool_protocol
{
// "\n-execute<id>\n": closes a command.
QByteArray gen_execute(int id);
// "{ready<id>}\n": ends the reply of command `id`.
QByteArray gen_marker(int id);

// One argument as one line of the argument stream, line feed included. Arguments that
// ExifTool would split or alter (a CR or LF inside, leading white space, a leading '#')
// are written in its "#[CSTR]" form with backslash, CR and LF escaped. Empty for an
// argument holding a NUL character, which no form can carry.
std::optional<QByteArray> encode_argument(const QString& argument);

// A file path as an argument: a relative path that starts with '-', white space or '#'
// gets "./" in front, so it is never read as an option and needs no "#[CSTR]" form.
QString path_argument(const QString& path);

// False for an argument that no argument line can carry as it is: one with a NUL
// character or a lone surrogate (a file name byte that is no UTF-8), or one that needs the
// "#[CSTR]" form (see encode_argument) and holds "$" or "@", which ExifTool's reading of
// that form turns into "\$" and "\@".
bool line_can_carry(const QString& argument);

// Argument lines joined into one command; empty when any of them holds a NUL character.
std::optional<QByteArray> encode_command(const QStringList& arguments);

// Position of `marker` that starts a line (at `from` == 0 or right after a line feed),
// searching from `from`; -1 when there is none.
int find_marker(const QByteArray& buffer, const QByteArray& marker, int from = 0);

// Where the next search may begin after `buffer` grew, so that a marker split between
// two chunks is still found.
int next_search_start(const QByteArray& buffer, const QByteArray& marker);

// "-Tag=value" lines to a map: key after the leading '-' and before the first '=',
// both sides trimmed; empty lines and lines without '=' skipped; a later key wins.
// The reply is read as UTF-8 up to its first NUL byte.
exif_tag_map parse_reply(const QByteArray& reply);

// Sets the tags ExifTool derives from the path it was given (FileName, Directory, BaseName
// and FilePath, with or without a group name) from `path` itself, by ExifTool's rules: the
// argument format of the reply shows control characters as '.', trims blanks, and a read
// through a link names the link. Tags the map lacks are not added; an empty path changes
// nothing.
void set_path_tags(exif_tag_map& tags, const QString& path);

// UTF-8 text of `bytes` up to the first NUL byte.
QString text_until_nul(const QByteArray& bytes);
}
