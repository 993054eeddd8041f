#!/bin/sh
# make demo: lays out a sample Remote Access BBS under <build>/demo and runs
# the liner door there as a local call in this terminal.
#
#   sh tools/demo.sh [build-dir]        (default: build)
#
# <build>/demo/RA     the BBS's system files: CONFIG.RA, MODEM.RA, USERON.BBS,
#                     LIMITS.RA, LANGUAGE.RA, ENGLISH.RAL and RA.LOG
# <build>/demo/NODE1  the drop files of the call: EXITINFO.BBS, DORINFO1.DEF
# <build>/demo/DOOR   the door directory: a link to the liner program,
#                     LINER.ANS, TESKORN.CFG, TESKORN.DAT and TESKORN.USR
#
# The BBS's files and the call are written afresh each time; the door
# directory's files are only put there when they are missing, so the wall,
# the writer list and a configuration changed with linercfg are kept from
# one demo to the next.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in
  /*) ;;
  *) build=$here/$build ;;
esac
liner=$build/bin/liner
if [ ! -x "$liner" ]; then
  echo "demo: $liner is missing; build first (make)" >&2
  exit 1
fi
root=$build/demo
door=$root/DOOR
mkdir -p "$door"

PYTHONPATH=$here/tests/tools python3 - "$root" <<'PY'
import sys
import bbsfiles

root = sys.argv[1]
# The language texts the door asks for, in our own words.
words = {
    1: "Y Yes", 2: "N No",
    37: "The sysop has closed this account. Goodbye.",
    40: "minutes",
    64: "You have used all of today's time. Please call again tomorrow.",
    65: "Note -- minutes left:",
    66: "* No keys for too long, hanging up *",
    67: "Press a key soon, or the call will be ended!",
    68: "YN= More? [Yes/no/=]",
    72: "The sysop stepped out to the shell; back in a moment...",
    73: "The sysop is back.",
}
months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
words.update({384 + i: m for i, m in enumerate(months)})
texts = [words.get(k, "") for k in range(1, 396)]
bbsfiles.SampleBbs(
    root,
    config=dict(system_name="The Demo Board"),
    exitinfo=dict(line_speed=0, user_name="Demo Caller", handle="Demo",
                  location="Linux", ansi=True, security=100, time_left=30,
                  screen_length=24),
    ral_texts=texts, port=0, node=1)
PY

for f in LINER.ANS TESKORN.CFG TESKORN.DAT TESKORN.USR; do
  [ -e "$door/$f" ] || cp "$here/sample/door/$f" "$door/$f"
done
ln -sf "$liner" "$door/liner"

cd "$root/NODE1"
status=0
env -u FOSSIL_COM1 -u FOSSIL_COM2 -u FOSSIL_COM3 -u FOSSIL_COM4 \
  RA="$root/RA" "$door/liner" || status=$?
echo "liner ended with exit code $status. The demo BBS is in $root;"
echo "make demo again to go back to the wall."
exit $status
