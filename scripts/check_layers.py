#!/usr/bin/env python3
"""Checks that every quoted include crosses only edges the build declares.

Reads BUILD/talvo_layers.json, which cmake/TalvoTesting.cmake writes at configure time from
the targets themselves (talvo_component and talvo_layer), resolves each #include "..." in the
source tree to the file it names, and fails on an edge from one component to another that
the including component does not link: DEPS and PRIVATE_DEPS for its own files, DEPS and
TEST_DEPS for its test folders (tests/, window_tests/, fuzz/). The folders below the app
(talvo_base/, the reader package, the toolkit) never include a header under talvo_app/, even
through a declared edge. Test files are includable from tests only,
under the same rule: a test may use a lower component's test helpers if it declares it.

  scripts/check_layers.py BUILD            check, exit 1 naming file, line and edge
  scripts/check_layers.py BUILD --table    print the component table as Markdown
"""
import json
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
# Folders of a component whose files are test code: unit tests, window tests, fuzz targets and
# their seed writers.
TEST_FOLDERS = ("tests", "window_tests", "fuzz")
# Units that are test code as a whole (benchmarks reuse the tests' fixtures).
TEST_LAYERS = ("talvo_bench",)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Top folders below the app: even a declared edge may not reach into APP_FOLDER from them, so
# that the folder tree says what the layers say (the app builds on the reader, never back).
BELOW_APP = ("contracts", "talvo_base", "vexa", "vexa_plugins", "quillary_plugin",
             "quillary_vexa")
APP_FOLDER = "talvo_app"


class Layer:
    def __init__(self, row):
        self.name = row["name"]
        self.folders = [os.path.realpath(f) for f in row["folders"]]
        self.roots = row["include_roots"]
        self.deps = row["deps"]
        self.private_deps = row["private_deps"]
        self.test_deps = row["test_deps"]
        self.targets = row["targets"]
        self.tests = row["tests"]


def load(build):
    path = os.path.join(build, "talvo_layers.json")
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except FileNotFoundError:
        sys.exit(f"check_layers: {path} is missing; configure the build first")
    return os.path.realpath(data["source_dir"]), [Layer(row) for row in data["layers"]]


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


class Tree:
    def __init__(self, source_dir, layers):
        self.source_dir = source_dir
        self.layers = layers
        self.by_target = {}
        for layer in layers:
            for target in layer.targets + layer.tests:
                self.by_target[target] = layer.name
        # Longest folder first, so a component inside another's folder owns its own files.
        self.folders = sorted(((f, l) for l in layers for f in l.folders),
                              key=lambda item: len(item[0]), reverse=True)
        self.roots = [(root, l) for l in layers for root in l.roots]

    def owner(self, path):
        """(layer, in_tests) of a real path, or (None, False)."""
        for folder, layer in self.folders:
            if inside(path, folder):
                rel = os.path.relpath(path, folder)
                return layer, (layer.name in TEST_LAYERS or
                               rel.split(os.sep)[0] in TEST_FOLDERS)
        return None, False

    def resolve(self, including, name):
        """(real path, layer whose include root found it) of an include, or (None, None)."""
        local = os.path.join(os.path.dirname(including), name)
        if os.path.isfile(local):
            return os.path.realpath(local), None
        for root, layer in self.roots:
            candidate = os.path.join(root, name)
            if os.path.isfile(candidate):
                return os.path.realpath(candidate), layer
        return None, None

    def allowed(self, layer, in_tests):
        names = {layer.name}
        edges = layer.deps + (layer.test_deps if in_tests else layer.private_deps)
        if layer.name in TEST_LAYERS:
            edges = edges + layer.private_deps
        names.update(self.by_target.get(dep, dep) for dep in edges)
        return names

    def sources(self):
        for folder, dirs, files in os.walk(self.source_dir):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "node_modules"
                             and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
            for file in sorted(files):
                if file.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, file)

    def check(self):
        faults = []
        for path in self.sources():
            rel = os.path.relpath(path, self.source_dir)
            layer, in_tests = self.owner(os.path.realpath(path))
            if layer is None:
                faults.append(f"{rel}: in no component; declare its folder with talvo_component "
                              "or talvo_layer")
                continue
            allowed = self.allowed(layer, in_tests)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target, found_by = self.resolve(path, match.group(1))
                    if target is None:
                        continue
                    other, other_tests = self.owner(target)
                    other = other or found_by
                    if other is None:
                        continue
                    source = layer.name + (" tests" if in_tests else "")
                    edge = f'{source} -> {other.name}{" tests" if other_tests else ""}'
                    where = f'{rel}:{number}: "{match.group(1)}"'
                    top = rel.split(os.sep)[0]
                    if top in BELOW_APP and inside(target, os.path.join(self.source_dir,
                                                                        APP_FOLDER)):
                        faults.append(f"{where}: {edge}: {top}/ lies below the app and never "
                                      f"includes {APP_FOLDER}/; move the header down")
                    elif other_tests and not in_tests:
                        faults.append(f"{where}: {edge}: test files are not includable from "
                                      "library code")
                    elif other.name not in allowed:
                        kind = "TEST_DEPS" if in_tests else "DEPS or PRIVATE_DEPS"
                        faults.append(f"{where}: {edge} is not declared; add {other.name} to "
                                      f"{kind} of {layer.name}, or include something lower")
        return faults

    def table(self):
        internal = {l.name for l in self.layers} | set(self.by_target)

        def names(deps, inside=True):
            shown = sorted({self.by_target.get(d, d) for d in deps if (d in internal) == inside})
            return ", ".join(shown) or "-"

        lines = ["| Component | Folder | Includes (public) | Includes (private) | Tests also "
                 "include | Outside libraries (private in italics) |",
                 "|---|---|---|---|---|---|"]
        for layer in sorted(self.layers, key=lambda l: l.folders[0]):
            folder = os.path.relpath(layer.folders[0], self.source_dir) + "/"
            outside = [names(layer.deps, False)]
            private = names(layer.private_deps, False)
            if private != "-":
                outside.append(f"*{private}*")
            lines.append(f"| {layer.name} | {folder} | {names(layer.deps)} | "
                         f"{names(layer.private_deps)} | "
                         f"{names(set(layer.test_deps) - set(layer.deps + layer.private_deps))} | "
                         f"{'; '.join(o for o in outside if o != '-') or '-'} |")
        return "\n".join(lines)


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    if len(args) != 1:
        sys.exit(__doc__)
    tree = Tree(*load(args[0]))
    if "--table" in argv:
        print(tree.table())
        return 0
    faults = tree.check()
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} undeclared include edge(s)", file=sys.stderr)
        return 1
    print("check_layers: every include edge is declared")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
