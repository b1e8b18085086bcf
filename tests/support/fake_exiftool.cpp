/*
 * Saves a Perl script that plays ExifTool's stay-open protocol. It gathers argument lines from
 * standard input until -execute<N>, answers through command(), and exits on -stay_open 0 unless a
 * command said ignore-stop.
 */
#include "fake_exiftool.h"

#include <QFile>
#include <QTemporaryDir>

namespace
{
// $| = 1 turns off output buffering, so each reply, and each byte of a split reply, reaches the
// reader as printed.
const char* const script = R"perl(use strict;
use warnings;
$| = 1;
my @args;
my $ignore_stop = 0;
while (defined(my $line = <STDIN>)) {
  chomp $line;
  if ($line =~ /^-execute(\d+)$/) { command($1, @args); @args = (); next; }
  push @args, $line;
  if (@args >= 2 && $args[-2] eq '-stay_open' && $args[-1] eq '0') {
    @args = ();
    exit 0 unless $ignore_stop;
  }
}
sub command {
  my ($id, @a) = @_;
  my $all = join("\n", @a);
  select(undef, undef, undef, $1 / 1000) if $all =~ /sleep:(\d+)/;
  exit 3 if $all =~ /\bdie\b/;
  if ($all =~ /\bignore-stop\b/) { $ignore_stop = 1; $SIG{TERM} = 'IGNORE'; }
  if ($all =~ /\bsplit\b/) {
    for my $c (split //, "-Split=yes\n{ready$id}\n") { print $c; select(undef, undef, undef, 0.002); }
    return;
  }
  my $i = 0;
  print map({ "-Arg" . $i++ . "=$_\n" } @a), "-Pid=$$\n{ready$id}\n";
}
)perl";
}

namespace zt::test
{
QString write_fake_exiftool(const QTemporaryDir& dir)
{
  const QString path = dir.filePath(QStringLiteral("fake_exiftool.pl"));
  QFile file(path);
  // A failed open or a short write returns an empty path.
  if (!file.open(QIODevice::WriteOnly) || file.write(script) != qint64(qstrlen(script)))
    return {};
  return path;
}
}
