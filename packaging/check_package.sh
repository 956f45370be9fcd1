#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks what it holds: the program and its
# documents where the program looks for them, a valid menu entry and software-centre record,
# the icons, dependencies that leave the office optional, and nothing else of the build tree.
# Usage: check_package.sh BUILD_DIR [FURTHER_FILE_BELOW_USR...]
set -euo pipefail
build=$1
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "ОШИБКА: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$out/pkg" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log"; fail "cpack не собрал пакет"; }
debs=("$out"/pkg/ovast_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "нет ровно одного пакета ovast_*.deb: ${debs[*]}"
deb=${debs[0]}

dpkg-deb -x "$deb" "$out/root"
expected=(usr/bin/ovast usr/share/ovast/protokol.doc usr/share/ovast/help.doc
          usr/share/applications/ru.ovast.Ovast.desktop
          usr/share/metainfo/ru.ovast.Ovast.metainfo.xml
          usr/share/icons/hicolor/scalable/apps/ovast.svg
          usr/share/icons/hicolor/32x32/apps/ovast.png)
for file in "$@"; do expected+=("usr/$file"); done
for f in "${expected[@]}"; do
  [ -s "$out/root/$f" ] || fail "в пакете нет $f"
done
[ -x "$out/root/usr/bin/ovast" ] || fail "usr/bin/ovast не исполняемый"
for doc in protokol.doc help.doc; do
  cmp -s "$build/$doc" "$out/root/usr/share/ovast/$doc" || fail "$doc в пакете не тот, что собран"
done
# Tests, benchmarks and build helpers stay out.
if dpkg-deb -c "$deb" | grep -E 'tst_|bench_|make_splash|CMake|\.a$'; then
  fail "в пакете лишние файлы сборки"
fi
# The installed program must not look for libraries in the build tree.
if readelf -d "$out/root/usr/bin/ovast" | grep -E 'R(UN)?PATH' | grep -F "$build"; then
  fail "usr/bin/ovast ищет библиотеки в папке сборки"
fi

desktop-file-validate "$out/root/usr/share/applications/ru.ovast.Ovast.desktop" \
  || fail "ярлык меню не прошёл desktop-file-validate"
appstreamcli validate --no-net "$out/root/usr/share/metainfo/ru.ovast.Ovast.metainfo.xml" \
  || fail "метаданные AppStream не прошли appstreamcli validate"
exec_line=$(sed -n 's/^Exec=//p' "$out/root/usr/share/applications/ru.ovast.Ovast.desktop")
[ -x "$out/root/usr/bin/${exec_line%% *}" ] || fail "ярлык запускает «$exec_line», которого нет в пакете"

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for needed in libqt6widgets6 qt6-qpa-plugins libsqlite3-0 libjpeg62-turbo; do
  grep -qw -- "$needed" <<<"$depends" || fail "Depends без $needed: $depends"
done
# Every library the programs load at start comes from a package the package depends on, or
# the installed program does not start at all.
owner_of() {  # the package holding a library, by any of the names merged /usr gives its path
  local path real candidate
  path=$(ldconfig -p | awk -v lib="$1" '$1 == lib && /x86-64/ { print $NF; exit }')
  [ -n "$path" ] || return 0
  real=$(readlink -f "$path")
  for candidate in "$path" "$real" "${real#/usr}" "/usr$path"; do
    dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1 && return 0
  done
}
for program in "$out"/root/usr/bin/*; do
  for library in $(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    owner=$(owner_of "$library")
    [ -n "$owner" ] || fail "$(basename "$program"): не найден пакет библиотеки $library"
    grep -qw -- "$owner" <<<"$depends" \
      || fail "$(basename "$program") загружает $library из пакета $owner, которого нет в Depends: $depends"
  done
done
grep -q libreoffice <<<"$depends" && fail "Depends требует LibreOffice: $depends"
for wanted in libreoffice-writer libreoffice-l10n-ru qt6-translations-l10n; do
  grep -qw -- "$wanted" <<<"$recommends" || fail "Recommends без $wanted: $recommends"
done
echo "пакет $(basename "$deb") в порядке"
