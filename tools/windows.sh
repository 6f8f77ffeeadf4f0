#!/usr/bin/env bash
# Cross-builds korvel.exe, korvel-tape.exe, korvel-encode.exe and
# korvel-find.exe (windows preset) and runs them under wine beside the Linux
# programs (ci build): the example images against their committed listings,
# the driver's cases, an image whose comments and text lines hold LF, CR and
# 0x1A, a path with non-ASCII characters, a pipe, the seed corpus and a few
# hundred random images; then korvel-encode on the examples' listings, a
# person's source, errors, a non-ASCII path, standard input and the listings
# of random images; then korvel-tape's commands on the test tapes, its
# errors, its files written with -o, a non-ASCII path and a terminal; then
# korvel-find over tapes, an image and a carved one, --json and --cat, and an
# archive it cannot open. Each run's standard output, standard error and exit
# status must be the same bytes as the Linux program's. Any difference, or a missing mingw-w64 or wine, fails. The
# builds' output goes to build/logs/windows.log; Ctrl+C stops the run at once
# (exit status 130), with the runs compared so far.
#
# Usage: tools/windows.sh [RANDOM_IMAGES]   (default 300)
set -euo pipefail

count=${1:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
script=windows.sh
sofar() {
    echo "windows.sh: $runs runs so far, $failures difference(s) among them"
}
interrupt_summary=sofar
runs=0
failures=0
# shellcheck source=tools/common.sh
. "$root/tools/common.sh"
# Debian's wine64 package alone: the loader and server outside PATH.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

for tool in x86_64-w64-mingw32-g++-posix "$wine" "$wineserver"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "windows.sh: $tool not found (Debian packages g++-mingw-w64-x86-64-posix and wine64; tools/deps.sh test installs them)" >&2
        exit 2
    fi
done

cd "$root"
log=$(korvel_logs)/windows.log
: >"$log"
quietly "$log" cmake --workflow --preset windows
quietly "$log" cmake --preset ci
quietly "$log" cmake --build --preset ci --target korvel korvel-tape korvel-encode korvel-find \
    korvel_randomimages korvel_mktapes
echo "windows.sh: the windows preset and the Linux programs built (log $log)"
exe=$root/build/windows/korvel.exe
linux=$root/build/ci/korvel
encoder_exe=$root/build/windows/korvel-encode.exe
encoder_linux=$root/build/ci/korvel-encode

# A static program imports system DLLs alone.
for program in "$exe" "$root/build/windows/korvel-tape.exe" "$encoder_exe" \
    "$root/build/windows/korvel-find.exe"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
    if grep -viE '^(kernel32|msvcrt|ucrtbase|advapi32|user32|shell32|api-ms-win-.*)\.dll$' <<<"$dlls"; then
        echo "windows.sh: $(basename "$program") needs a DLL that Windows does not have (above)" >&2
        exit 1
    fi
done

# A prefix of our own, made once; no display, so nothing can wait on a dialog.
# Wine turns the command line into UTF-16 from the locale's character set.
export WINEPREFIX=$root/build/windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
# One server for every run, this prefix's own: each start of wine then costs
# a tenth of a second. A server left by a run that was killed goes first.
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    if ! in_group "$wine" wineboot -i </dev/null >"$root/build/windows/wineboot.log" 2>&1; then
        cat "$root/build/windows/wineboot.log" >&2
        echo "windows.sh: wine could not make its prefix $WINEPREFIX" >&2
        exit 1
    fi
fi

work=$root/build/windows/check
rm -rf "$work"
mkdir -p "$work/images" "$work/dir"
cd "$work"
"$root/build/ci/tests/korvel_randomimages" images "$count"
cp "$root"/fuzz/corpus/* images/
: >empty.zeb
cp "$root/examples/sum.zeb" 'ÿbersicht-é中.zeb'

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run NAME PROGRAM STDOUT ARGS...: the program's streams in NAME.out, NAME.err
# and its exit status in NAME.status; PROGRAM is windows or linux, or
# windows-encode or linux-encode for korvel-encode. Standard input is INPUT,
# /dev/null unless set.
run() {
    local name=$1 program=$2 out=$3
    shift 3
    local status=0
    local binary
    case "$program" in
    windows) binary=$exe ;;
    linux) binary=$linux ;;
    windows-encode) binary=$encoder_exe ;;
    linux-encode) binary=$encoder_linux ;;
    esac
    if [ "${program%-encode}" = windows ]; then
        local tries=0
        while :; do
            status=0
            "$wine" "$binary" "$@" >"$out" 2>"$name.err" <"${INPUT:-/dev/null}" || status=$?
            # korvel never exits with 1 and always writes its banner, and
            # korvel-tape and korvel-encode write a message whenever they exit
            # with 1: status 1 with nothing on either stream is wine failing to
            # start the process, which happens now and then. Such a run is made
            # again.
            local silent=0
            if [ "$status" -eq 1 ] && [ ! -s "$name.err" ] && { [ "$out" = /dev/full ] || [ ! -s "$out" ]; }; then
                silent=1
            fi
            # A pipe has been read by then, and is not run again.
            if [ "$silent" -eq 0 ] || [ "$tries" -ge 2 ] || [ -p "${1:-}" ]; then
                break
            fi
            tries=$((tries + 1))
            echo "windows.sh: wine did not start $(basename "$binary") ($*); running it again" >&2
        done
    else
        "$binary" "$@" >"$out" 2>"$name.err" <"${INPUT:-/dev/null}" || status=$?
    fi
    echo "$status" >"$name.status"
    runs=$((runs + 1))
}

# compare LABEL PARTS...: the Linux run (l.*) and the Windows run (w.*) gave
# the same bytes for each of out, err and status.
compare() {
    local label=$1 part
    shift
    declare -A what=([out]="standard output" [err]="standard error" [status]="exit status")
    for part in "$@"; do
        if ! cmp -s "l.$part" "w.$part"; then
            fail "$label: ${what[$part]} differs (Linux, then Windows):"
            od -c "l.$part" | head -5 >&2
            od -c "w.$part" | head -5 >&2
        fi
    done
}

# same LABEL ARGS...: both programs, the same arguments, the same bytes out.
same() {
    local label=$1
    shift
    run l linux l.out "$@"
    run w windows w.out "$@"
    compare "$label" out err status
}

# The committed listings, byte for byte.
banner='ZEB source listing generator v0.87(beta)(debug) by: Vantro.'
for image in "$root"/examples/*.zeb; do
    run w windows w.out "$image"
    cmp -s w.out "${image%.zeb}.lst" || fail "$(basename "$image"): listing differs from the committed one"
    [ "$(cat w.err)" = "$banner" ] || fail "$(basename "$image"): standard error is not the banner alone"
    [ "$(cat w.status)" = 0 ] || fail "$(basename "$image"): exit status $(cat w.status)"
done

# The driver's cases, each with the path as typed.
same "no argument"
same "two arguments" images/cut.zeb images/cut.zeb
same "three arguments" images/cut.zeb images/cut.zeb images/cut.zeb
same "missing file" './no/such/../image %s%n.zeb'
same "directory" dir
same "zero-byte file" empty.zeb
same "listed lines before a parser error" images/cut.zeb
for bytes in '\x00' '\xfe\x02' '\x01\x00\xfe\x02' '\x00\xfe\x05'; do
    printf '%b' "$bytes" >bad.zeb
    same "malformed container $bytes" bad.zeb
done
same "non-ASCII path" 'ÿbersicht-é中.zeb'
same "missing non-ASCII path" 'ÿbersicht-é中-fehlt.zeb'
# The bytes of a comment or text line go out as they are: no CR before an LF,
# and 0x1A ends nothing.
same "comments and text lines with LF, CR and 0x1A" images/controlbytes.zeb
if ! grep -q $'\r' l.out || ! grep -q $'\x1a' l.out; then
    fail "controlbytes.zeb: the listing holds no CR or no 0x1A, so it shows nothing"
fi

# A pipe by its path: no size to take, read to its end in many blocks.
mkfifo pipe
run l linux l.out pipe &
timeout 60 cp images/big.zeb pipe; wait $!
run w windows w.out pipe &
timeout 60 cp images/big.zeb pipe; wait $!
compare "big.zeb through a pipe" out err status
run f linux f.out images/big.zeb
cmp -s f.out w.out || fail "big.zeb through a pipe: not the listing of the file"
[ "$(cat w.status)" = 0 ] || fail "big.zeb through a pipe: exit status $(cat w.status)"
# Windows' null device is a character device: it seeks to 0 and reads nothing.
run l linux l.out /dev/null
run w windows w.out NUL
compare "NUL beside /dev/null" out err status

# The console, typed at through a terminal: binary mode hands Ctrl+Z over as
# a byte, yet a line that begins with it ends the input. The terminal is raw
# before anything is typed, so that Enter comes as CR, as a console has it.
rm -f ready w.status
(until [ -e ready ]; do sleep 0.1; done; printf 'ab\r\x1a\r') |
    timeout 30 script -qfec "stty raw -echo; touch ready; '$wine' '$exe' CON >w.out 2>w.err; echo \$? >w.status" /dev/null >/dev/null ||
    true
run l linux l.out empty.zeb
compare "the console ended by Ctrl+Z" err status

# A listing that cannot be written.
run l linux /dev/full images/controlbytes.zeb
run w windows /dev/full images/controlbytes.zeb
compare "standard output full" err status

# main's results as cmd.exe reports them.
cp "$exe" korvel.exe
printf '%s\r\n' '@echo off' \
    'korvel.exe images\controlbytes.zeb >nul 2>nul' 'echo %ERRORLEVEL%' \
    'korvel.exe >nul 2>nul' 'echo %ERRORLEVEL%' \
    'korvel.exe no-such.zeb >nul 2>nul' 'echo %ERRORLEVEL%' \
    'korvel.exe dir >nul 2>nul' 'echo %ERRORLEVEL%' \
    'korvel.exe empty.zeb >nul 2>nul' 'echo %ERRORLEVEL%' >levels.bat
# cmd.exe ends with the last result, -4: only what it printed counts.
levels=$( ("$wine" cmd /c levels.bat </dev/null 2>&1 || true) | tr -d '\r' | tr '\n' ' ')
[ "$levels" = "0 -1 -2 -3 -4 " ] || fail "ERRORLEVEL: $levels, not 0 -1 -2 -3 -4"

# The corpus and the random images.
images=0
for image in images/*; do
    same "$image" "$image"
    images=$((images + 1))
done

# korvel-encode.exe beside the Linux program: its image on standard output, its
# messages and its status the same bytes.
imageruns=$runs
encsame() {
    local label=$1
    shift
    run l linux-encode l.out "$@"
    run w windows-encode w.out "$@"
    compare "korvel-encode $label" out err status
}
mkdir -p listings
for example in "$root"/examples/*.lst; do
    cp "$example" listings/
    name=listings/$(basename "$example")
    encsame "$name" -o - "$name"
    cmp -s w.out "${example%.lst}.zeb" || [ "$(basename "$example")" = messages.lst ] ||
        fail "korvel-encode.exe does not encode $name back into its image"
    encsame "$name --like" --like "${example%.lst}.zeb" -o - "$name"
    cmp -s w.out "${example%.lst}.zeb" || fail "korvel-encode.exe --like does not give back ${example%.lst}.zeb"
done
# shellcheck disable=SC2016 # $20 is the source's hexadecimal, not a variable
printf 'LOOP:\tLD A,(IX+05H) ; c\r\n  ex af,af\x27\r\n\tdb 1,%%101,0x1F,$20,"Hi"\r\n END\r\n' >listings/person.asm
encsame "a person's source" --edit -o - listings/person.asm
printf '\tld q,5\n\tnop\t\t;c\n' >listings/errors.asm
encsame "errors" --edit -o - listings/errors.asm
encsame "a warning under --strict" --strict -o - listings/errors.asm
encsame "no listing"
encsame "missing listing" -o - 'no/such.lst'
cp "$root/examples/sum.lst" 'ÿbersicht-é中.lst'
encsame "non-ASCII path" -o - 'ÿbersicht-é中.lst'
run w windows-encode w.out -o 'ÿbersicht-é中.zeb' 'ÿbersicht-é中.lst'
cmp -s 'ÿbersicht-é中.zeb' "$root/examples/sum.zeb" || fail "korvel-encode.exe -o with a non-ASCII path"
INPUT=$root/examples/sprite.lst encsame "standard input" -o - -
# The listings of the random images, as the Linux program wrote them.
listed=0
for image in images/rand-*.zeb; do
    "$linux" "$image" >"listings/$(basename "$image" .zeb).lst" 2>/dev/null || continue
    listed=$((listed + 1))
    [ "$listed" -le 60 ] || break
    encsame "$image" -o - "listings/$(basename "$image" .zeb).lst"
done


# korvel-tape: the same comparisons, run and same now start it.
exe=$root/build/windows/korvel-tape.exe
linux=$root/build/ci/korvel-tape
taperuns=$runs
mkdir tapes
"$root/build/ci/tests/korvel_mktapes" tapes
cp "$root/examples/sum.zeb" sum.zeb
same "korvel-tape --help" --help
same "korvel-tape --version" --version
same "korvel-tape without a command"
same "korvel-tape unknown option" list --bogus tapes/loader.tzx
same "korvel-tape bad address" wrap sum.zeb --name x --start 0x10000
for tape in tapes/*; do
    same "list $tape" list "$tape"
    same "extract $tape" extract "$tape"
done
for which in 1 2 4 messages mcode 9 game; do
    same "extract loader.tzx $which" extract tapes/loader.tzx "$which"
done
same "extract with a bad checksum" extract tapes/badsum.tap 1
same "extract a header without data" extract tapes/cut.tap 1
same "wrap" wrap sum.zeb --name sum --start '#8000'
same "wrap --like" wrap sum.zeb --like tapes/turbo.tzx
same "wrap --like a headerless image" wrap sum.zeb --like tapes/headerless.tap
same "missing tape" list './no/such/../tape %s%n.tzx'
same "tape that is a directory" list dir
cp tapes/loader.tzx 'Bänder-é中.tzx'
same "non-ASCII tape" extract 'Bänder-é中.tzx' messages
same "missing non-ASCII tape" list 'Bänder-é中-fehlt.tzx'
run l linux /dev/full extract tapes/loader.tzx
run w windows /dev/full extract tapes/loader.tzx
compare "korvel-tape standard output full" err status

# Files written with -o: the same bytes, put in place of an old file, and no
# new file left beside them.
for command in "extract tapes/between.tzx 2" "wrap sum.zeb --like tapes/loader.tzx"; do
    echo old >l.bin
    echo old >w.bin
    # shellcheck disable=SC2086
    run l linux l.out $command -o l.bin
    # shellcheck disable=SC2086
    run w windows w.out $command -o w.bin
    compare "korvel-tape $command -o" out err status
    cmp -s l.bin w.bin || fail "korvel-tape $command -o: the files differ"
    [ "$(cat w.status)" = 0 ] || fail "korvel-tape $command -o: exit status $(cat w.status)"
done
leftover=$(find . -maxdepth 1 \( -name '*.tmp' -o -name '*.bin.*' -o -name 'dir.*' \))
[ -z "$leftover" ] || fail "korvel-tape -o left files behind: $leftover"
# A device is written as it is: Windows' NUL beside /dev/null.
run l linux l.out extract tapes/loader.tzx -o /dev/null
run w windows w.out extract tapes/loader.tzx -o NUL
compare "korvel-tape -o to the null device" out err status
if ! [ -c /dev/null ] || [ -n "$(find . -maxdepth 1 -iname 'nul*')" ]; then
    fail "korvel-tape -o to the null device: a file took its place"
fi
run l linux l.out extract tapes/loader.tzx -o dir
run w windows w.out extract tapes/loader.tzx -o dir
compare "korvel-tape -o onto a directory" out err status
if ! [ -d dir ] || [ -n "$(find . -maxdepth 1 -name 'dir.*')" ]; then
    fail "korvel-tape -o onto a directory: the directory is gone or a file is left"
fi

# A terminal takes no binary data: korvel-tape refuses it as the Linux
# program does. Standard output is the terminal, the messages go elsewhere.
for program in linux windows; do
    rm -f "$program.status"
    if [ "$program" = windows ]; then
        command="'$wine' '$exe'"
    else
        command="'$linux'"
    fi
    timeout 60 script -qec "$command extract tapes/loader.tzx 2>/dev/null </dev/null; echo \$? >$program.status" \
        /dev/null >/dev/null </dev/null || true
    runs=$((runs + 1))
done
if [ "$(cat linux.status 2>/dev/null)" != 2 ] || [ "$(cat windows.status 2>/dev/null)" != 2 ]; then
    fail "korvel-tape extract to a terminal: exit status $(cat linux.status 2>/dev/null) on Linux, $(cat windows.status 2>/dev/null) on Windows, not 2"
fi

# korvel-tape's results as cmd.exe reports them.
cp "$exe" korvel-tape.exe
printf '%s\r\n' '@echo off' \
    'korvel-tape.exe list tapes\loader.tzx >nul 2>nul' 'echo %ERRORLEVEL%' \
    'korvel-tape.exe list tapes\cut.tzx >nul 2>nul' 'echo %ERRORLEVEL%' \
    'korvel-tape.exe list >nul 2>nul' 'echo %ERRORLEVEL%' >tapelevels.bat
levels=$( ("$wine" cmd /c tapelevels.bat </dev/null 2>&1 || true) | tr -d '\r' | tr '\n' ' ')
[ "$levels" = "0 1 2 " ] || fail "korvel-tape ERRORLEVEL: $levels, not 0 1 2"

# korvel-find: the same comparisons over files that name their images, carved
# ones and none; archives aside, which the Windows program cannot open.
exe=$root/build/windows/korvel-find.exe
linux=$root/build/ci/korvel-find
findruns=$runs
head -c 3000 /dev/urandom >noise.bin
cat noise.bin sum.zeb noise.bin >planted.bin
same "korvel-find --help" --help
same "korvel-find --version" --version
same "korvel-find without a path"
same "korvel-find files" --quiet sum.zeb tapes/loader.tzx tapes/between.tzx planted.bin noise.bin
same "korvel-find --json" --json --quiet tapes/loader.tzx planted.bin
same "korvel-find -j1" -j1 tapes/loader.tzx sum.zeb
same "korvel-find --cat a tape's file" --cat 'tapes/loader.tzx#4'
same "korvel-find --cat a carved image" --cat 'planted.bin@0xbb8+211'
same "korvel-find --cat of nothing" --cat 'tapes/loader.tzx#99'
same "korvel-find of a missing file" './no/such/../file'
same "korvel-find of a non-ASCII name" --quiet 'Bänder-é中.tzx'
zip -q archive.zip sum.zeb
run w windows w.out archive.zip
if ! grep -q 'cannot open' w.err || [ "$(cat w.status)" != 1 ]; then
    fail "korvel-find.exe on a zip: exit status $(cat w.status), and not that it cannot open it: $(cat w.err)"
fi

if [ "$failures" -ne 0 ]; then
    echo "windows.sh: $failures difference(s) between the programs under wine and on Linux" >&2
    exit 1
fi
echo "windows.sh: korvel.exe under wine gave the Linux program's bytes in $imageruns runs ($images images)," \
    "korvel-encode.exe in $((taperuns - imageruns)) runs, korvel-tape.exe in $((findruns - taperuns)) runs," \
    "korvel-find.exe in $((runs - findruns)) runs"
