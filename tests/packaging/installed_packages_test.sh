#!/usr/bin/env bash
# The Debian packages of a build, as a host author meets them: CPack makes
# libvq1, libvq-dev and vq-tools; dpkg -x unpacks them into a scratch root;
# tests/c_host/tiny_host.c is built against the unpacked header and library
# through pkg-config and through find_package(vq), and runs; the unpacked
# vq-sim rides a shipped scenario with the unpacked library.
# Usage: installed_packages_test.sh BUILD_DIR SOURCE_DIR CMAKE_BIN_DIR C_COMPILER CMAKE_GENERATOR MAKE_PROGRAM
#            MAN_PAGES [HOST_FLAG...]
set -euo pipefail
build=$1 source=$2 cmake_bin=$3 cc=$4 generator=$5 make_program=$6 man_pages=$7
shift 7
host_flags=("$@")
[ -x "$cmake_bin/cpack" ] || { echo "FAIL: no cpack beside cmake"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vq-packages.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: expected '$2', got '$3'"; fi
}
contains() {  # contains WHAT TEXT PATTERN
    if grep -qE -- "$3" <<<"$2"; then echo "ok: $1"; else fail "$1: no '$3' in: $2"; fi
}

echo "== cpack"
if ! (cd "$build" && "$cmake_bin/cpack" -G DEB -B "$scratch/packages") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    exit 1
fi
deb() { ls "$scratch"/packages/"$1"_*.deb; }
for package in libvq1 libvq-dev vq-tools; do
    [ -f "$(deb $package 2>/dev/null)" ] || { fail "cpack made no $package package"; ls "$scratch/packages"; exit 1; }
done
version=$(dpkg-deb -f "$(deb libvq1)" Version)
contents() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | sed 's|^\./|/|; s|/$||'; }

echo "== package metadata"
runtime_depends=$(dpkg-deb -f "$(deb libvq1)" Depends)
if [ ${#host_flags[@]} -eq 0 ]; then
    contains "libvq1 depends on the C library alone (shlibdeps)" "$runtime_depends" '^libc6 \(>= [0-9.]+\)$'
else  # an instrumented library also needs its runtimes
    contains "libvq1 has its dependencies from shlibdeps" "$runtime_depends" '^lib'
fi
contains "libvq1 states its shared library by version" "$(dpkg-deb -I "$(deb libvq1)" shlibs)" "^libvq 1 libvq1 \(>= $version\)$"
check "libvq-dev depends on exactly its own libvq1" "libvq1 (= $version)" "$(dpkg-deb -f "$(deb libvq-dev)" Depends)"
tools_depends=$(dpkg-deb -f "$(deb vq-tools)" Depends)
contains "vq-tools depends on the libvq1 it loads" "$tools_depends" "(^|, )libvq1 \(= $version\)"
contains "vq-tools depends on the C++ runtime (shlibdeps)" "$tools_depends" '(^|, )libstdc\+\+6 '

echo "== package contents"
runtime_files=$(contents libvq1 | grep -E '\.so' | xargs -n1 basename | sort | tr '\n' ' ')
check "libvq1 holds the library and its SONAME link, not the link for linking" \
    "libvq.so.1 libvq.so.$version " "$runtime_files"
dev_files=$(contents libvq-dev)
for wanted in '/usr/include/vq/host_io\.h' '/libvq\.so$' '/pkgconfig/vq\.pc$' '/cmake/vq/vqConfig\.cmake$' \
              '/cmake/vq/vqConfigVersion\.cmake$' '/cmake/vq/vqTargets\.cmake$'; do
    contains "libvq-dev holds $wanted" "$dev_files" "$wanted"
done
tools_files=$(contents vq-tools)
for wanted in '^/usr/bin/vq-sim$' '^/usr/share/vq/scenarios/README\.md$' '^/usr/share/vq/scenarios/demo-ride\.toml$'; do
    contains "vq-tools holds $wanted" "$tools_files" "$wanted"
done
[ "$man_pages" != ON ] || contains "vq-tools holds the man page" "$tools_files" '^/usr/share/man/man1/vq-sim\.1\.gz$'
# Directories may be in several packages; files and links may not.
files() { dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ {print $6}'; }
shared=$( (files libvq1; files libvq-dev; files vq-tools) | sort | uniq -d | tr '\n' ' ')
check "no file in two packages" "" "$shared"

echo "== unpack"
root=$scratch/root
for package in libvq1 libvq-dev vq-tools; do dpkg -x "$(deb $package)" "$root"; done
export PKG_CONFIG_LIBDIR=$(find "$root" -type d -name pkgconfig | tr '\n' ':')
libdir=$(pkg-config --variable=libdir vq)
libdir=$(cd "$libdir" && pwd)
case $libdir in "$root"/*) echo "ok: vq.pc points into the unpacked root" ;; *) fail "vq.pc's libdir $libdir";; esac

# run_host NAME PROGRAM: runs against the unpacked library, which the program names by SONAME.
run_host() {
    check "$1 links libvq by its SONAME" "libvq.so.1" \
        "$(readelf -d "$2" | sed -n 's/.*(NEEDED).*\[\(libvq[^]]*\)\]/\1/p')"
    check "$1 loads the unpacked library" "$libdir/libvq.so.1" \
        "$(LD_LIBRARY_PATH=$libdir ldd "$2" | sed -n 's/^\s*libvq\.so\.1 => \(\S*\).*/\1/p')"
    if LD_LIBRARY_PATH=$libdir "$2" >"$scratch/$1.log" 2>&1; then
        echo "ok: $1 runs"
    else
        fail "$1 does not run: $(cat "$scratch/$1.log")"
    fi
}

echo "== host through pkg-config"
# shellcheck disable=SC2046  # pkg-config's words are separate flags
if "$cc" -std=c11 -Wall -Werror "${host_flags[@]}" "$source/tests/c_host/tiny_host.c" -o "$scratch/host_by_pkg_config" \
       $(pkg-config --cflags --libs vq) 2>"$scratch/pkg-config-build.log"; then
    run_host host_by_pkg_config "$scratch/host_by_pkg_config"
else
    fail "building through pkg-config: $(cat "$scratch/pkg-config-build.log")"
fi

echo "== host through find_package(vq)"
flags="${host_flags[*]}"
if "$cmake_bin/cmake" -S "$source/tests/packaging/find_package_host" -B "$scratch/find_package_host" \
       -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" \
       -DCMAKE_PREFIX_PATH="$root/usr" -DVQ_ROOT="$root" -DTINY_HOST_SOURCE="$source/tests/c_host/tiny_host.c" \
       >"$scratch/find-package-build.log" 2>&1 &&
   "$cmake_bin/cmake" --build "$scratch/find_package_host" >>"$scratch/find-package-build.log" 2>&1; then
    run_host host_by_find_package "$scratch/find_package_host/tiny_host"
else
    fail "building through find_package: $(cat "$scratch/find-package-build.log")"
fi

echo "== the unpacked vq-sim"
vq_sim=$root/usr/bin/vq-sim
contains "vq-sim takes the library unpacked beside it" "$("$vq_sim" run --help)" "--lib TEXT=$libdir/libvq\.so\.1"
if "$vq_sim" run --log quiet "$root/usr/share/vq/scenarios/demo-ride.toml" >"$scratch/ride.log" 2>&1; then
    echo "ok: vq-sim rides the shipped demo scenario"
else
    fail "vq-sim on the shipped demo scenario: $(tail -5 "$scratch/ride.log")"
fi
if [ "$man_pages" = ON ]; then
    page=$(zcat "$root/usr/share/man/man1/vq-sim.1.gz")
    contains "the man page has a section per subcommand" "$page" '^\.SS "vq-sim run"$'
    contains "the man page has the exit statuses" "$page" 'the controller library could not be loaded'
    case $page in
        *"$build"*) fail "the man page names the build directory $build" ;;
        *) echo "ok: the man page names no build directory" ;;
    esac
fi

[ "$failures" -eq 0 ]
