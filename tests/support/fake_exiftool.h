#pragma once
// A stand-in for ExifTool's stay-open mode, for behaviour the real program cannot be made
// to show (slow, split, dying or stubborn replies).
#include <QString>

class QTemporaryDir;

namespace zt::test
{
// Writes the fake script into `dir` and returns its path. It answers each command
// "-execute<N>" with one line "-Arg<i>=<argument>" per argument and "-Pid=<pid>", then
// "{ready<N>}". Words in a command change that:
//   sleep:<ms>   wait before answering
//   split        answer "-Split=yes" one byte per write
//   die          exit without answering
//   ignore-stop  from now on ignore "-stay_open 0" and SIGTERM
QString write_fake_exiftool(const QTemporaryDir& dir);
}
