#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks what it holds: the program and its
# documents where the program looks for them, a valid menu entry and software-centre record,
# the icons, the manual pages, copyright and changelog, dependencies that leave the office
# optional, nothing else of the build tree, no library search path of its own, and what
# lintian says.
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
expected=(usr/bin/ovast usr/share/ovast/protokol.doc usr/share/ovast/help.doc usr/share/ovast/protokol-partii.odt usr/share/ovast/pismo-sroki.odt
          usr/share/ovast/schema-postgres.sql usr/share/ovast/roles-postgres.sql
          usr/share/applications/ru.ovast.Ovast.desktop
          usr/share/metainfo/ru.ovast.Ovast.metainfo.xml
          usr/share/icons/hicolor/scalable/apps/ovast.svg
          usr/share/icons/hicolor/32x32/apps/ovast.png
          usr/share/doc/ovast/copyright usr/share/doc/ovast/changelog.gz
          usr/share/man/man1/ovast.1.gz usr/share/man/man1/ovast-convert.1.gz
          usr/share/man/man1/ovast-pgcopy.1.gz)
for file in "$@"; do expected+=("usr/$file"); done
for f in "${expected[@]}"; do
  [ -s "$out/root/$f" ] || fail "в пакете нет $f"
done
[ -x "$out/root/usr/bin/ovast" ] || fail "usr/bin/ovast не исполняемый"
for doc in protokol.doc help.doc protokol-partii.odt pismo-sroki.odt; do
  cmp -s "$build/$doc" "$out/root/usr/share/ovast/$doc" || fail "$doc в пакете не тот, что собран"
done
for script in schema-postgres.sql roles-postgres.sql; do
  cmp -s "$(dirname "$0")/../resources/$script" "$out/root/usr/share/ovast/$script" \
    || fail "$script в пакете не тот, что в resources/"
done
# Tests, benchmarks and build helpers stay out.
if dpkg-deb -c "$deb" | grep -E 'tst_|bench_|make_splash|CMake|\.a$'; then
  fail "в пакете лишние файлы сборки"
fi
# No installed program or module names a library folder of its own: Debian forbids it, and
# one in the build tree would not exist on the user's machine.
while IFS= read -r -d '' file; do
  if readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH'; then
    fail "${file#"$out/root/"} задаёт свой путь поиска библиотек"
  fi
done < <(find "$out/root/usr/bin" "$out/root/usr/lib" -type f -print0)
# --help and --version answer without a display, so they start no window.
for option in --help --version; do
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$out/root/usr/bin/ovast" "$option") \
    || fail "ovast $option завершился с ошибкой"
  [ -n "$answer" ] || fail "ovast $option ничего не вывел"
done
grep -qx "ovast $(dpkg-deb -f "$deb" Version)" <<<"$(QT_QPA_PLATFORM=xcb "$out/root/usr/bin/ovast" --version)" \
  || fail "ovast --version не называет версию пакета"
# Debian's own check, where it is installed (scripts/test.sh installs it).
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || fail "lintian нашёл ошибки в пакете"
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
