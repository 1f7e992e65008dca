#!/bin/sh
# Makes a manual page of qelvo-cli with help2man, from the program's own
# --help and --version in the language of LOCALE, with the prose of INCLUDE:
#
#   make-manual.sh PROGRAM LOCALE INCLUDE OUTPUT [HELP2MAN OPTION]...
#
# help2man runs this script again in place of the program (QELVO_MANUAL_PROGRAM
# set), and it passes the program's output through a filter that writes what
# help2man's patterns look for where the help is written for people:
# - the Chinese headings with an ASCII colon and a space, and "或" as
#   "或者", the words of help2man's own Chinese patterns ("用法", "或者",
#   "选项");
# - "Exit status:" and "退出状态：" as a section of their own (help2man's
#   *Section* line), not a paragraph among the options;
# - the spaces inside each [...] of the synopsis as U+00A0, which help2man
#   writes as an unbreakable space: an option is never parted from its value;
# - no line break where the text has no space (between Chinese characters,
#   after Chinese punctuation), since troff reads a line break as a space.
#   Only a paragraph's own lines are joined: those at its left edge or
#   indented as an option's text (20 columns or more).
# Then a Chinese page's date is written as Chinese dates are (2026年12月),
# not as help2man's month name and year ("2026 十二月"); the synopsis (the
# second section) gets its options' hyphens as \-, after which troff does
# not break a line as after "-"; and, since troff (groff 1.22) breaks lines
# only at spaces, a zero-width break point (\:) goes between Chinese
# characters and after Chinese punctuation, but never before closing or
# after opening punctuation.
set -e
if [ -n "${QELVO_MANUAL_PROGRAM-}" ]; then
  "$QELVO_MANUAL_PROGRAM" "$@" | perl -CSD -Mutf8 -0777 -pe '
    s/^用法：/用法: /m;
    s/^  或：/  或者: /mg;
    s/^选项：$/选项:/m;
    s/^(Exit status|退出状态)[:：]$/*$1*/m;
    s{^((?:Usage|用法|  or|  或者):.*)$}{my $line = $1; $line =~ s{(\[[^\]]*\])}{(my $group = $1) =~ tr/ /\x{A0}/; $group}ge; $line}gme;
    my $wide = qr/[\p{EA=W}\p{EA=F}]/;
    s{($wide)\n( {20,}|)(?=(\S))}{
        my ($last, $indent, $next) = ($1, $2, $3);
        $next =~ $wide || $last =~ /[，。、；：！？）》」]/ ? $last : "$last\n$indent"
    }ge;
  '
  exit
fi

program=$1 locale=$2 include=$3 output=$4
shift 4
QELVO_MANUAL_PROGRAM=$program "${HELP2MAN:-help2man}" --no-info --no-discard-stderr --locale="$locale" --section 1 \
  --include "$include" --output "$output.tmp" "$@" "$0"
case $locale in
  zh_*) chinese_date=1 ;;
  *) chinese_date= ;;
esac
CHINESE_DATE=$chinese_date perl -CSD -Mutf8 -pe '
  if ($ENV{CHINESE_DATE} && /^\.TH /) {
    my @date = gmtime($ENV{SOURCE_DATE_EPOCH} // time);
    my $date = sprintf("%d年%d月", $date[5] + 1900, $date[4] + 1);
    s/^(\.TH \S+ "\d+" )"[^"]*"/$1"$date"/;
  }
  $section++ if /^\.SH/;
  next if /^\.(?:TH|SH|\\")/;
  s/(?<!\\)-/\\-/g if $section == 2;
  s/(?:(?<=[\p{EA=W}\p{EA=F}])(?<![（《「『])(?=[\p{EA=W}\p{EA=F}])|(?<=[，。、；：！？）》」』])(?=\S))(?![，。、；：！？）》」』])/\\:/g;
' "$output.tmp" >"$output"
rm "$output.tmp"
