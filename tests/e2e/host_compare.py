"""One build against another: the 64-bit Linux ambrelt-host with Ambrelt.so
(the reference) and another build of host and plug-in, run through its
emulator, play the same recordings with the same patch files and --at events;
outputs must be byte-identical and the JSON summaries (registration messages,
menu state, counts) equal. The other build is a Windows one (--other
windows: 64-bit under wine64, or 32-bit under wine32 in the guest of
scripts/win32-guest) or the 32-bit x86 Linux one under qemu (--other i386).
Usage: host_compare.py SCENARIO --linux-host PATH --other windows|i386
       --other-host PATH --other-plugin PATH --emulator PATH
       --recordings DIR --work DIR [--windows-common DIR]"""

import argparse
import json
import os
import pathlib
import re
import resource
import shutil
import stat
import subprocess
import sys

import ts_judge
from host_e2e import (CHANNEL_KEYS, OLD_TIME_NS, TUNE, check, ini, journal_of, run_scenario, write_half_patched,
                      write_journal)

# A two-component sub-path below the all-users application-data folder.
ROOT_FIRST, ROOT_SECOND = "AmbreltCompare", "Patches"
SKIPPED = 77  # the exit status CTest counts as a skipped test


def patch_text(patch_type):
    return ini({"Patch": {"PatchType": patch_type}, "Channel0": CHANNEL_KEYS})


class LinuxSide:
    """A Linux host: the program folder is given with --program-dir and the
    stand-in's all-users folder with XDG_CONFIG_DIRS."""

    def __init__(self, name, host, work, emulator=(), plugin=None):
        self.name, self.host, self.emulator, self.plugin = name, host, list(emulator), plugin
        self.program = work / f"{name}-program"
        self.common = work / f"{name}-common"
        for folder in (self.program, self.common):
            folder.mkdir(parents=True)

    def path(self, path):
        return str(path)

    def command(self, *args):
        """The command line and environment of one host run, program folder included."""
        argv = [*self.emulator, self.host, *[self.path(a) if isinstance(a, pathlib.Path) else a for a in args]]
        if args and args[0] == "play":
            argv += ["--program-dir", str(self.program)] + (["--plugin", str(self.plugin)] if self.plugin else [])
        return argv, dict(os.environ, XDG_CONFIG_DIRS=str(self.common))


class WindowsSide:
    """The Windows host under wine: the plug-in's program folder is the
    host's own folder, the all-users folder the prefix's ProgramData, seen
    here at common."""

    def __init__(self, host, plugin, work, emulator, common):
        self.name, self.emulator = "Windows", [emulator]
        self.program = work / "windows-program"
        self.program.mkdir(parents=True)
        self.host = self.program / "ambrelt-host.exe"
        shutil.copyfile(host, self.host)
        shutil.copyfile(plugin, self.program / "Ambrelt.dll")
        self.common = common
        shutil.rmtree(self.common / ROOT_FIRST, ignore_errors=True)

    def path(self, path):
        """The path as wine's Z: drive shows the Linux file system."""
        return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")

    def command(self, *args):
        return [*self.emulator, self.host, *[self.path(a) if isinstance(a, pathlib.Path) else a for a in args]], None


class Pair:
    """The reference and the other build, with the same files in both program folders."""

    def __init__(self, args):
        self.args = args
        self.work = pathlib.Path(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.recordings = pathlib.Path(args.recordings)
        self.reference = LinuxSide("linux", args.linux_host, self.work)
        if args.other == "windows":
            self.other = WindowsSide(args.other_host, args.other_plugin, self.work, args.emulator,
                                     windows_common(args))
        else:
            self.other = LinuxSide("i386", args.other_host, self.work, [args.emulator], args.other_plugin)

    def write_program_file(self, name, text):
        for side in (self.reference, self.other):
            (side.program / name).write_text(text)

    def run(self, side, *args, text=True, limit=None):
        """One host run; limit, when given, is the file-size limit whose first
        write beyond it kills the run (SIGXFSZ), without a core file."""
        def limit_file_size():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        argv, environment = side.command(*args)
        # Emulated runs are slower; a hung one must still end the test.
        return subprocess.run(argv, capture_output=True, text=text, env=environment, timeout=300,
                              preexec_fn=limit_file_size)

    @staticmethod
    def placeless(value):
        """value with each path reduced to what both systems agree on: a file's
        name, or that it is a folder. The two hosts name their own folders."""
        if isinstance(value, dict):
            return {key: Pair.placeless(item) for key, item in value.items()}
        if isinstance(value, list):
            return [Pair.placeless(item) for item in value]
        if isinstance(value, str):
            return " ".join(Pair.placeless_word(word) for word in value.split(" "))
        return value

    @staticmethod
    def placeless_word(word):
        if "/" not in word and "\\" not in word:
            return word
        return "<folder>" if word.endswith(("/", "\\")) else re.split(r"[\\/]", word)[-1]

    def play(self, recording, name, *events):
        """Plays on both builds; returns the reference summary and whether the
        output differs from the recording, after comparing everything."""
        source = self.recordings / recording
        options = ["--json", "--quiet", *TUNE, *[f"--at={event}" for event in events]]
        outputs, summaries = {}, {}
        for side in (self.reference, self.other):
            outputs[side.name] = self.work / f"{name}-{side.name}.ts"
            result = self.run(side, "play", source, "-o", outputs[side.name], *options)
            check(result.returncode == 0, f"{name}: the {side.name} host failed: {result.stderr}")
            summaries[side.name] = self.placeless(json.loads(result.stdout))
        reference, other = self.reference.name, self.other.name
        check(summaries[reference] == summaries[other],
              f"{name}: summaries differ:\n  {reference} {summaries[reference]}\n  {other} {summaries[other]}")
        check(outputs[reference].read_bytes() == outputs[other].read_bytes(), f"{name}: outputs differ")
        summary = summaries[reference]
        print(f"{name}: identical output ({outputs[reference].stat().st_size} bytes), "
              f"messages {[(m['request'], m['pid']) for m in summary['messages']]}, "
              f"changed {summary['changed']}, menu {summary['menu']}")
        return summary, source.read_bytes() != outputs[reference].read_bytes()


def scenario_patches(pair):
    """Each patch kind and their combination, on a clean and on a cut recording."""
    cases = [("aspect", "broadcast.ts", "16:9"), ("relabel", "broadcast.ts", "AC3PES"),
             ("scrambled", "midstream.ts", "SCRAMBLEDFLAG"), ("all", "midstream.ts", "16:9,AC3PES,SCRAMBLEDFLAG")]
    for name, recording, patch_type in cases:
        pair.write_program_file("channel.patch", patch_text(patch_type))
        summary, edited = pair.play(recording, name)
        check(edited and summary["messages"], f"{name}: the plug-in edited nothing: nothing was compared")


def scenario_events(pair):
    """Menu clicks, a stop, a re-tune, a reload and the events without a record."""
    pair.write_program_file("channel.patch", patch_text("16:9,AC3PES"))
    count = (pair.recordings / "broadcast.ts").stat().st_size // 188
    steps = [count * k // 8 for k in range(1, 8)]
    events = ["click", "click", "stop", "tune", "click", "reload", "null"]
    summary, edited = pair.play("broadcast.ts", "events", *[f"{at}:{event}" for at, event in zip(steps, events)])
    check(edited and len(summary["messages"]) >= 6, f"events: too little happened: {summary['messages']}")


def scenario_outputs(pair):
    """The other build's other outputs: standard output and the recording itself,
    patched by changed bytes or by a whole copy; its undo journal checked before use."""
    pair.write_program_file("channel.patch", patch_text("16:9,AC3PES"))
    pair.play("broadcast.ts", "file")
    expected = (pair.work / f"file-{pair.other.name}.ts").read_bytes()
    original_path = pair.recordings / "broadcast.ts"
    in_place = pair.work / "in-place.ts"

    def run_other(*target, limit=None):
        return pair.run(pair.other, "play", in_place, *target, *TUNE, text=False, limit=limit)

    def left_beside():
        return sorted(p.name for p in pair.work.glob(".in-place.ts*"))

    for name, target in (("in-place", ["--in-place"]), ("in-place whole copy", ["--in-place", "--whole-copy"]),
                         ("standard output", ["-o", "-"])):
        shutil.copyfile(original_path, in_place)
        run = run_other(*target, "--quiet")
        check(run.returncode == 0, f"outputs: {name} failed: {run.stderr.decode()}")
        written = in_place.read_bytes() if name.startswith("in-place") else run.stdout
        check(written == expected, f"outputs: {name} differs from the file output")
        check(left_beside() == [], f"outputs: {name} left {left_beside()}")
        print(f"outputs: {name} identical to the file output")

    # Patched already: a second run changes nothing and writes nothing.
    in_place.write_bytes(expected)
    os.utime(in_place, ns=(OLD_TIME_NS, OLD_TIME_NS))
    run = run_other("--in-place", "--quiet")
    check(run.returncode == 0, f"outputs: second in-place run failed: {run.stderr.decode()}")
    check(os.stat(in_place).st_mtime_ns == OLD_TIME_NS, "outputs: a run that changed nothing touched the file")

    # Killed among its writes (SIGXFSZ at the first beyond the file-size limit):
    # the journal stays, and the next run undoes the first writes and completes.
    original = original_path.read_bytes()
    changed = ts_judge.differing_offsets(original, expected)
    records = [(o, original[o], expected[o]) for o in changed]
    limit = len(original) // 2
    check(changed[0] < limit < changed[-1], "outputs: no changes on both sides of the limit")
    shutil.copyfile(original_path, in_place)
    run = run_other("--in-place", "--quiet", limit=limit)
    if pair.args.other == "i386":
        # qemu-user takes the signal itself: the write fails with EFBIG and the
        # program lives on. The host must report it and put the file back.
        check(run.returncode == 1 and "File too large" in run.stderr.decode(),
              f"outputs: the failed write was not reported: {run.returncode} {run.stderr.decode()}")
        check(in_place.read_bytes() == original and left_beside() == [],
              f"outputs: a failed write left a changed file or {left_beside()}")
        print("outputs: in-place failing among its writes puts the file back")
        # What a killed run leaves, made here: the next run must undo it and complete.
        write_half_patched(in_place, original, records)
    else:
        check(run.returncode != 0 and journal_of(in_place).exists(), "outputs: the killed run left no journal")
    after = in_place.read_bytes()
    check(all(after[o] in (original[o], expected[o]) for o in changed)
          and ts_judge.differing_offsets(original, after) != [], "outputs: not a partly patched file")
    run = run_other("--in-place")
    check(run.returncode == 0 and "put back" in run.stderr.decode(), f"outputs: no undo: {run.stderr.decode()}")
    check(in_place.read_bytes() == expected and left_beside() == [], "outputs: the run after the kill did not complete")
    print("outputs: in-place interrupted among its writes, undone and completed by the next run")

    # Journals the other host must refuse, leaving the file as it is.
    for name, make, words in (
            ("a journal for another file", lambda: write_journal(in_place, records, ino=0, dev=0),
             "written for another file"),
            ("a damaged journal", lambda: journal_of(in_place).write_bytes(b"AMBUNDO1" + bytes(70)), "is damaged")):
        shutil.copyfile(original_path, in_place)
        make()
        run = run_other("--in-place", "--quiet")
        message = run.stderr.decode()
        check(run.returncode == 1 and words in message and "the file is left as it is" in message,
              f"outputs: {name}: exit status {run.returncode}, {message}")
        check(in_place.read_bytes() == original_path.read_bytes(), f"outputs: {name}: the file was modified")
        journal_of(in_place).unlink()
        print(f"outputs: {name} refused")


def scenario_folders(pair):
    """Windows as documented: lint --program-dir reads any folder there as on
    Linux (lint loads no plug-in); play offers neither --program-dir nor
    --patch there, and naming one is a wrong command line (exit status 2)."""
    check(pair.args.other == "windows", "folders compares the Windows build only")
    viewer = pair.work / "viewer folder"
    viewer.mkdir()
    (viewer / "channel.patch").write_text(patch_text("16:9"))
    linted = {}
    for side in (pair.reference, pair.other):
        result = pair.run(side, "lint", "--program-dir", viewer, "--json")
        check(result.returncode == 0, f"lint --program-dir on {side.name}: {result.returncode} {result.stderr}")
        linted[side.name] = pair.placeless(json.loads(result.stdout))
    check(linted["linux"] == linted["Windows"] and len(linted["linux"]["files"]) == 1,
          f"lint of another folder: {linted}")
    usage = pair.run(pair.other, "play", "--help").stdout
    check("--patch" not in usage and "--program-dir" not in usage, f"play --help on Windows:\n{usage}")
    source = pair.recordings / "broadcast.ts"
    for option, value in (("--program-dir", viewer), ("--patch", viewer / "channel.patch")):
        result = pair.run(pair.other, "play", source, "-o", pair.work / "out.ts", option, value, *TUNE)
        check(result.returncode == 2 and "not offered on Windows" in result.stderr,
              f"play {option} on Windows: {result.returncode} {result.stderr}")


def scenario_all_users(pair):
    """Windows: UserMode 2 with a two-component Root: the folders are created
    below the all-users application-data folder, and the patch files there are used."""
    check(pair.args.other == "windows", "all_users compares the Windows build only")
    if hasattr(os, "geteuid") and os.geteuid() != 0:
        # Wine turns the Everyone entry into Unix permissions without the search
        # bit: only root can create the second component inside the first.
        print("all_users: skipped (needs root under wine)")
        sys.exit(SKIPPED)
    pair.write_program_file("UserMode.ini", ini({"Mode": {"UserMode": 2, "Root": f"{ROOT_FIRST}\\{ROOT_SECOND}"}}))
    # A patch file in the program folder that must not be used in this mode.
    pair.write_program_file("program.patch", patch_text("AC3PES"))
    created = {side.name: side.common / ROOT_FIRST / ROOT_SECOND for side in (pair.reference, pair.other)}
    summary, edited = pair.play("broadcast.ts", "all-users-empty")
    for system, folder in created.items():
        check(folder.is_dir(), f"all_users: {system} did not create {folder}")
    # Wine turns the Everyone entry (read, write, delete: no execute) into Unix
    # permissions without the search bit: only the first component has it.
    first, second = created[pair.other.name].parent, created[pair.other.name]
    check(stat.S_IMODE(first.stat().st_mode) & 0o111 == 0, f"all_users: {first} lacks the Everyone entry")
    check(stat.S_IMODE(second.stat().st_mode) & 0o100, f"all_users: {second} has the Everyone entry too")
    check(not edited and not summary["messages"], "all_users: the program folder's patch file was used")
    for folder in created.values():
        (folder / "shared.patch").write_text(patch_text("16:9"))
    summary, edited = pair.play("broadcast.ts", "all-users")
    check(edited and summary["changed"]["aspect"] > 0 and summary["changed"]["relabel"] == 0,
          f"all_users: the shared patch file was not the one used: {summary['changed']}")


def windows_common(args):
    """Where the Windows side's all-users folder is seen from here: given, or
    the ProgramData of the wine prefix that this process runs with."""
    if args.windows_common:
        return pathlib.Path(args.windows_common)
    return pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c" / "ProgramData"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    parser.add_argument("--other", choices=("windows", "i386"), required=True)
    for option in ("--linux-host", "--other-host", "--emulator", "--recordings", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--other-plugin", required=True)
    parser.add_argument("--windows-common", help="the Windows side's all-users folder, seen from here "
                        "(default: the ProgramData of $WINEPREFIX)")
    args = parser.parse_args()
    if not pathlib.Path(args.linux_host).is_file():
        print(f"{args.scenario}: FAILED: no Linux host at {args.linux_host}: build the default preset first")
        return 1
    if args.other == "windows" and not args.windows_common and "WINEPREFIX" not in os.environ:
        print(f"{args.scenario}: FAILED: WINEPREFIX is not set: run through scripts/with-wine-prefix")
        return 1
    return run_scenario(args.scenario, globals()[f"scenario_{args.scenario}"], lambda: Pair(args))


if __name__ == "__main__":
    sys.exit(main())
