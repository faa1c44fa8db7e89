#!/usr/bin/env bash
# Fails when a source file includes a header from a layer above its own, when a source file lies in a
# folder of no known layer, or (after a build) when a library needs a symbol that only a library
# above it defines.
#
# Layers, bottom to top (a file may include its own folder, its own layer where shared, and any
# layer below):
#   0 platform/                       stand-ins for the system interfaces; the pieces that need Qt
#                                     Widgets are in platform/widgets/, which only the display
#                                     controls, the windows, the program and the tests may include
#   1 controls/, requestserver/       display controls; Corvane and its client (not each other)
#   2 core/                           records, registry, unit state, workspace codec, INI, helpers
#   3 model logic of unitlink/, monitor/, email/, settings/ (every file not listed as a window)
#   4 windows: mainwindow/ and the frm* files of the other folders
#   5 the program: app/ (the start routine and its wiring, and main())
#   6 tests/, bench/, fuzz/            may include any layer; no layer includes them
# The test switches (platform/TestSwitches.h: the dialog journal, printing to a file, the shared
# timers' clock) are included by the platform files that read them and by tests/ alone: the
# program never sets one.
# Every C++ source or header of the tree (tracked or new, ignored ones left out) must lie in one of
# these folders: one in any other folder fails, so a new folder needs its place in this list first.
# Includes are followed as the compiler follows them: in quotes next to the including file first,
# then (quotes or angle brackets) from the source root; a path with "../" is resolved by the file
# system, so "platform/../mainwindow/x.h" from core/ is mainwindow/x.h, found from the root, since
# core/platform/ does not exist. Includes through a macro are followed to the macro's definition
# (one the check cannot follow fails); a project file included under another extension is checked
# too. After a build the built libraries are checked as well (see "Links" below): scripts/test.sh
# runs it then.
# Usage: scripts/check-layers.sh [source root]     (libraries from $TESSARO_BUILD_DIR, else ./build)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

include_failed=0
python3 - <<'PY' || include_failed=1
import os, re, subprocess, sys

root = os.path.realpath('.')
SOURCE_EXTENSIONS = ('.h', '.hh', '.hpp', '.hxx', '.h++', '.inc', '.ipp', '.tpp',
                     '.c', '.cc', '.cpp', '.cxx', '.c++')
TOOLS = ('tests', 'bench', 'fuzz')

def layer_of(path):
    base = os.path.basename(path)
    top = path.split('/')[0] if '/' in path else None
    if top == 'app':
        return 5
    if top in TOOLS:
        return 6
    if top == 'platform':
        return 0
    if top in ('controls', 'requestserver'):
        return 1
    if top == 'core':
        return 2
    if top == 'mainwindow':
        return 4
    if top in ('unitlink', 'monitor', 'email', 'settings'):
        return 4 if base.startswith('frm') else 3
    return None

def shared_layer(layer):
    return layer in (3, 4, 6)

# Nothing that links without Qt Widgets may include platform/widgets/.
def may_use_widgets(path, layer):
    return path.startswith('platform/widgets/') or path.startswith('controls/') or layer >= 4

# Every source of the tree: from git when this is a checkout (tracked and new files, not the
# ignored build folders), else every file but hidden folders and the top-level build folders.
def tree_sources():
    try:
        listed = subprocess.run(['git', 'ls-files', '-z', '--cached', '--others', '--exclude-standard'],
                                capture_output=True, check=True).stdout.decode('utf-8', 'replace')
        inside = subprocess.run(['git', 'rev-parse', '--show-prefix'], capture_output=True,
                                check=True).stdout.decode().strip()
        if inside:  # the source root is a subfolder of another checkout: walk it instead
            raise OSError
        paths = [p for p in listed.split('\0') if p]
    except (OSError, subprocess.CalledProcessError):
        paths = []
        for dirpath, dirnames, names in os.walk('.'):
            top = os.path.relpath(dirpath, '.') == '.'
            dirnames[:] = sorted(d for d in dirnames
                                 if not d.startswith('.') and not (top and d.startswith('build')))
            paths += [os.path.relpath(os.path.join(dirpath, n), '.') for n in names]
    return sorted({p for p in paths if p.lower().endswith(SOURCE_EXTENSIONS) and os.path.isfile(p)})

# The project file an include names, as the compiler finds it, or None (a system or Qt header, or
# a generated one). Quotes look next to the including file first; both forms then look in the
# source root, the one include folder every target has.
def resolve(includer, written, quoted):
    candidates = []
    if quoted:
        candidates.append(os.path.join(os.path.dirname(includer), written))
    candidates.append(written)
    for candidate in candidates:
        if os.path.isfile(candidate):
            real = os.path.relpath(os.path.realpath(candidate), root)
            return None if real.startswith('..') else real
    return None

include = re.compile(r'^\s*#\s*include\s*(.*)$')
define = re.compile(r'^\s*#\s*define\s+([A-Za-z_]\w*)\s+([<"][^>"]+[>"])')

def read_lines(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read().splitlines()

files = tree_sources()
texts = {f: read_lines(f) for f in files}
anywhere = {}
for lines in texts.values():
    for line in lines:
        m = define.match(line)
        if m:
            anywhere.setdefault(m.group(1), m.group(2))

failures = 0
outside = 0
def fail(text):
    global failures
    print(text, file=sys.stderr)
    failures += 1

queue = list(files)
checked = set()
while queue:
    f = queue.pop(0)
    if f in checked:
        continue
    checked.add(f)
    source = layer_of(f)
    if source is None:
        print(f'no layer: {f} is in a folder of no known layer (give the folder its layer in '
              'scripts/check-layers.sh)', file=sys.stderr)
        outside += 1
        continue
    lines = texts[f] if f in texts else read_lines(f)
    local = {}
    for line in lines:
        m = define.match(line)
        if m:
            local.setdefault(m.group(1), m.group(2))
    for number, line in enumerate(lines, 1):
        m = include.match(line)
        if not m:
            continue
        where = f'{f}:{number}'
        spec = m.group(1).strip()
        if not spec or spec[0] not in '<"':
            name = re.match(r'[A-Za-z_]\w*', spec)
            resolved = (local.get(name.group(0)) or anywhere.get(name.group(0))) if name else None
            if not resolved:
                fail(f'macro include: {where} includes through {spec}, which the check cannot follow')
                continue
            spec = resolved
        written = re.match(r'([<"])([^>"]+)[>"]', spec)
        if not written:
            fail(f'macro include: {where} includes {spec}, which the check cannot follow')
            continue
        target = resolve(f, written.group(2), written.group(1) == '"')
        if target is None:
            continue
        if target not in checked:
            queue.append(target)  # a project file under another extension is checked as well
        to = layer_of(target)
        if to is None:
            continue  # reported as a file of no layer
        if target.startswith('platform/widgets/') and not may_use_widgets(f, source):
            fail(f'widgets include: {where} includes {target} (its layer links without Qt Widgets)')
            continue
        if target == 'platform/TestSwitches.h' and source not in (0, 6):
            fail(f'test switch include: {where} includes {target}: only tests set a test switch')
            continue
        if target.split('/')[0] == f.split('/')[0] and (source != 3 or to != 4):
            continue
        if to > source or (to == source and not shared_layer(source)):
            fail(f'upward include: {where} includes {target} (layer {source} -> {to})')

if failures:
    print(f'check-layers: {failures} include(s) run upward; see the layer list in scripts/check-layers.sh',
          file=sys.stderr)
if outside:
    print(f'check-layers: {outside} source file(s) in a folder of no layer', file=sys.stderr)
if failures or outside:
    sys.exit(1)
print('check-layers: no upward includes')
PY

# ---- Links ---------------------------------------------------------------------------------------
# An include can be left out and a function declared by hand: the built libraries show what each
# one really needs. A library fails when one of its objects needs a symbol that only a library
# above it defines. Each line: the library, then the libraries above it.
link_rules=(
    "platform platform_widgets tessaro_controls corvane_client tessaro_core tessaro_model tessaro_windows tessaro_program"
    "platform_widgets tessaro_controls corvane_client tessaro_core tessaro_model tessaro_windows tessaro_program"
    "corvane_client platform_widgets tessaro_controls tessaro_core tessaro_model tessaro_windows tessaro_program"
    "tessaro_controls corvane_client tessaro_core tessaro_model tessaro_windows tessaro_program"
    "tessaro_core platform_widgets tessaro_controls tessaro_model tessaro_windows tessaro_program"
    "tessaro_model platform_widgets tessaro_controls tessaro_windows tessaro_program"
    "tessaro_windows tessaro_program"
)

library_file() {
    find "$build" -path "$build/fuzz" -prune -o -name "lib$1.a" -print 2>/dev/null | head -n1
}

# The symbols a library defines for others (weak ones, such as inline functions every user emits
# itself, do not count).
strong_symbols() {
    nm --defined-only "$1" 2>/dev/null | awk 'NF >= 3 && $2 ~ /^[TDBRSG]$/ { print $3 }' | sort -u
}

link_failures=0
build=${TESSARO_BUILD_DIR:-$root/build}
if [[ -n ${TESSARO_SKIP_LINK_CHECK:-} ]]; then
    :
elif [[ -z $(library_file tessaro_core) ]]; then
    echo "check-layers: no built libraries in $build, links not checked (build first, or set TESSARO_BUILD_DIR)"
else
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    for rule in "${link_rules[@]}"; do
        read -r lower higher <<<"$rule"
        lower_file=$(library_file "$lower")
        [[ -n $lower_file ]] || { echo "check-layers: lib$lower.a not built in $build" >&2; link_failures=$((link_failures + 1)); continue; }
        nm --defined-only "$lower_file" 2>/dev/null | awk 'NF >= 3 { print $3 }' | sort -u >"$scratch/defined"
        nm --undefined-only "$lower_file" 2>/dev/null | awk '{ print $NF }' | sort -u |
            comm -23 - "$scratch/defined" >"$scratch/needed"
        for upper in $higher; do
            if [[ ! -e $scratch/strong-$upper ]]; then
                upper_file=$(library_file "$upper")
                [[ -n $upper_file ]] || continue
                strong_symbols "$upper_file" >"$scratch/strong-$upper"
            fi
            comm -12 "$scratch/needed" "$scratch/strong-$upper" >"$scratch/up"
            while IFS= read -r symbol; do
                [[ -n $symbol ]] || continue
                echo "upward link: lib$lower.a needs $(c++filt <<<"$symbol"), defined only in lib$upper.a" >&2
                link_failures=$((link_failures + 1))
            done <"$scratch/up"
        done
    done
    if (( link_failures == 0 )); then
        echo "check-layers: no upward links ($build)"
    fi
fi

if (( include_failed + link_failures > 0 )); then
    (( link_failures > 0 )) && echo "check-layers: $link_failures symbol(s) needed from a library above" >&2
    exit 1
fi
