#!/usr/bin/env bash
# Brings every translation source resources/translations/ombrixview_<code>.ts up to date
# with the program's texts: the tr() texts of the windows, widgets and programs, and the
# string table (resources/strings/ko.txt). New texts arrive unfinished; translate them with
# Qt Linguist (linguist resources/translations/ombrixview_<code>.ts) until this script
# reports none unfinished. Texts that the program no longer has are dropped.
#
#   bash scripts/update-translations.sh            update every .ts file
#   bash scripts/update-translations.sh de         ... and start ombrixview_de.ts
#   bash scripts/update-translations.sh --check    change nothing; exit 1 when a text of the
#                                                  program has no finished translation
set -euo pipefail
cd "$(dirname "$0")/.."
qt_bin=/usr/lib/qt6/bin
lupdate=$(command -v lupdate || echo "$qt_bin/lupdate")
lrelease=$(command -v lrelease || echo "$qt_bin/lrelease")
for tool in "$lupdate" "$lrelease"; do
  [ -x "$tool" ] || { echo "$tool (Debian package qt6-l10n-tools) is missing: run scripts/setup.sh" >&2; exit 1; }
done

check=false
if [ "${1:-}" = "--check" ]; then
  check=true
  shift
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -DIN=resources/strings/ko.txt -DOUT="$work/StringTable.cpp" -P cmake/StringTableSource.cmake

shopt -s nullglob
ts_files=(resources/translations/ombrixview_*.ts)
for code in "$@"; do
  ts_files+=("resources/translations/ombrixview_${code}.ts")
done
if $check; then
  mkdir "$work/ts"
  for ts in "${ts_files[@]}"; do cp "$ts" "$work/ts/"; done
  ts_files=("$work"/ts/*.ts)
fi
if ((${#ts_files[@]} == 0)); then
  echo "no translation sources in resources/translations" >&2
  exit 1
fi

# -locations none: the files change only when the texts do. A new file takes its language
# from its name.
"$lupdate" -silent -no-obsolete -locations none -source-language ko_KR -I src \
  src/ui src/widgets src/app "$work/StringTable.cpp" -ts "${ts_files[@]}"

status=0
for ts in "${ts_files[@]}"; do
  report=$("$lrelease" "$ts" -qm "$work/check.qm")
  generated=$(sed -n 's/.*Generated \([0-9]*\) translation.*(\([0-9]*\) finished and \([0-9]*\) unfinished).*/\1 \2 \3/p' <<<"$report")
  ignored=$(sed -n 's/.*Ignored \([0-9]*\) untranslated.*/\1/p' <<<"$report")
  read -r total finished unfinished <<<"${generated:-0 0 0}"
  echo "$(basename "$ts"): $finished finished, $unfinished unfinished, ${ignored:-0} untranslated"
  if [ "$unfinished" != 0 ] || [ "${ignored:-0}" != 0 ] || [ "$total" = 0 ]; then
    status=1
  fi
done
if $check && [ $status -ne 0 ]; then
  echo "Texts of the program without a finished translation: run scripts/update-translations.sh" \
       "and translate them with Qt Linguist." >&2
fi
exit $status
