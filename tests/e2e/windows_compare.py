"""Linux against Windows: the Linux ambrelt-host with Ambrelt.so and the Windows
ambrelt-host.exe with Ambrelt.dll (under wine64) play the same recordings with
the same patch files and --at events; outputs must be byte-identical and the
JSON summaries (registration messages, menu state, counts) equal.
Usage: windows_compare.py SCENARIO --linux-host PATH --windows-host PATH
       --windows-plugin PATH --wine-run PATH --recordings DIR --work DIR"""

import argparse
import json
import os
import pathlib
import resource
import shutil
import stat
import subprocess
import sys

import ts_judge
from host_e2e import CHANNEL_KEYS, OLD_TIME_NS, TUNE, check, ini, journal_of, run_scenario, write_journal

# A two-component sub-path below the all-users application-data folder.
ROOT_FIRST, ROOT_SECOND = "AmbreltCompare", "Patches"
SKIPPED = 77  # the exit status CTest counts as a skipped test


def windows_path(path):
    """The path as wine's Z: drive shows the Linux file system."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def patch_text(patch_type):
    return ini({"Patch": {"PatchType": patch_type}, "Channel0": CHANNEL_KEYS})


class Pair:
    """One program folder per system, with the same files in both."""

    def __init__(self, args):
        self.args = args
        self.work = pathlib.Path(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        self.linux_program = self.work / "linux-program"
        self.windows_program = self.work / "windows-program"
        self.linux_common = self.work / "linux-common"  # the all-users folder of the Linux stand-in
        for folder in (self.linux_program, self.windows_program, self.linux_common):
            folder.mkdir(parents=True)
        # On Windows the plug-in's program folder is where the host program is.
        self.windows_host = self.windows_program / "ambrelt-host.exe"
        shutil.copyfile(args.windows_host, self.windows_host)
        shutil.copyfile(args.windows_plugin, self.windows_program / "Ambrelt.dll")
        self.windows_common = pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c" / "ProgramData"
        shutil.rmtree(self.windows_common / ROOT_FIRST, ignore_errors=True)

    def write_program_file(self, name, text):
        for folder in (self.linux_program, self.windows_program):
            (folder / name).write_text(text)

    def play(self, recording, name, *events):
        """Plays on both systems; returns the two summaries after comparing everything."""
        source = pathlib.Path(self.args.recordings) / recording
        linux_out, windows_out = self.work / f"{name}-linux.ts", self.work / f"{name}-windows.ts"
        options = ["--json", "--quiet", *TUNE, *[f"--at={event}" for event in events]]
        environment = dict(os.environ, XDG_CONFIG_DIRS=str(self.linux_common))
        linux = subprocess.run([self.args.linux_host, "play", source, "-o", linux_out,
                                "--program-dir", self.linux_program, *options],
                               capture_output=True, text=True, env=environment, timeout=120)
        check(linux.returncode == 0, f"{name}: Linux host failed: {linux.stderr}")
        windows = subprocess.run([self.args.wine_run, self.windows_host, "play", windows_path(source), "-o",
                                  windows_path(windows_out), *options],
                                 capture_output=True, text=True, timeout=120)
        check(windows.returncode == 0, f"{name}: Windows host failed: {windows.stderr}")
        linux_summary, windows_summary = json.loads(linux.stdout), json.loads(windows.stdout)
        check(linux_summary == windows_summary,
              f"{name}: summaries differ:\n  Linux   {linux_summary}\n  Windows {windows_summary}")
        check(linux_out.read_bytes() == windows_out.read_bytes(), f"{name}: outputs differ")
        print(f"{name}: identical output ({linux_out.stat().st_size} bytes), "
              f"messages {[(m['request'], m['pid']) for m in linux_summary['messages']]}, "
              f"changed {linux_summary['changed']}, menu {linux_summary['menu']}")
        return linux_summary, source.read_bytes() != linux_out.read_bytes()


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
    count = (pathlib.Path(pair.args.recordings) / "broadcast.ts").stat().st_size // 188
    steps = [count * k // 8 for k in range(1, 8)]
    events = ["click", "click", "stop", "tune", "click", "reload", "null"]
    summary, edited = pair.play("broadcast.ts", "events", *[f"{at}:{event}" for at, event in zip(steps, events)])
    check(edited and len(summary["messages"]) >= 6, f"events: too little happened: {summary['messages']}")


def scenario_outputs(pair):
    """The Windows host's other outputs: standard output and the recording itself,
    patched by changed bytes or by a whole copy; its undo journal checked before use."""
    pair.write_program_file("channel.patch", patch_text("16:9,AC3PES"))
    pair.play("broadcast.ts", "file")
    expected = (pair.work / "file-windows.ts").read_bytes()
    original_path = pathlib.Path(pair.args.recordings) / "broadcast.ts"
    in_place = pair.work / "in-place.ts"

    def run_windows(*target, limit=None):
        def limit_file_size():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        return subprocess.run([pair.args.wine_run, pair.windows_host, "play", windows_path(in_place), *target,
                               *TUNE], capture_output=True, timeout=120, preexec_fn=limit_file_size)

    def left_beside():
        return sorted(p.name for p in pair.work.glob(".in-place.ts*"))

    for name, target in (("in-place", ["--in-place"]), ("in-place whole copy", ["--in-place", "--whole-copy"]),
                         ("standard output", ["-o", "-"])):
        shutil.copyfile(original_path, in_place)
        run = run_windows(*target, "--quiet")
        check(run.returncode == 0, f"outputs: {name} failed: {run.stderr.decode()}")
        written = in_place.read_bytes() if name.startswith("in-place") else run.stdout
        check(written == expected, f"outputs: {name} differs from the file output")
        check(left_beside() == [], f"outputs: {name} left {left_beside()}")
        print(f"outputs: {name} identical to the file output")

    # Patched already: a second run changes nothing and writes nothing.
    in_place.write_bytes(expected)
    os.utime(in_place, ns=(OLD_TIME_NS, OLD_TIME_NS))
    run = run_windows("--in-place", "--quiet")
    check(run.returncode == 0, f"outputs: second in-place run failed: {run.stderr.decode()}")
    check(os.stat(in_place).st_mtime_ns == OLD_TIME_NS, "outputs: a run that changed nothing touched the file")

    # Killed among its writes (SIGXFSZ at the first beyond the file-size limit):
    # the journal stays, and the next run undoes the first writes and completes.
    original = original_path.read_bytes()
    changed = ts_judge.differing_offsets(original, expected)
    limit = len(original) // 2
    check(changed[0] < limit < changed[-1], "outputs: no changes on both sides of the limit")
    shutil.copyfile(original_path, in_place)
    run = run_windows("--in-place", "--quiet", limit=limit)
    check(run.returncode != 0 and journal_of(in_place).exists(), "outputs: the killed run left no journal")
    after = in_place.read_bytes()
    check(all(after[o] in (original[o], expected[o]) for o in changed)
          and ts_judge.differing_offsets(original, after) != [], "outputs: not a partly patched file")
    run = run_windows("--in-place")
    check(run.returncode == 0 and "put back" in run.stderr.decode(), f"outputs: no undo: {run.stderr.decode()}")
    check(in_place.read_bytes() == expected and left_beside() == [], "outputs: the run after the kill did not complete")
    print("outputs: in-place killed among its writes, undone and completed by the next run")

    # Journals the Windows host must refuse, leaving the file as it is.
    records = [(o, original[o], expected[o]) for o in changed]
    for name, make, words in (
            ("a journal for another file", lambda: write_journal(in_place, records, ino=0, dev=0),
             "written for another file"),
            ("a damaged journal", lambda: journal_of(in_place).write_bytes(b"AMBUNDO1" + bytes(70)), "is damaged")):
        shutil.copyfile(original_path, in_place)
        make()
        run = run_windows("--in-place", "--quiet")
        message = run.stderr.decode()
        check(run.returncode == 1 and words in message and "the file is left as it is" in message,
              f"outputs: {name}: exit status {run.returncode}, {message}")
        check(in_place.read_bytes() == original_path.read_bytes(), f"outputs: {name}: the file was modified")
        journal_of(in_place).unlink()
        print(f"outputs: {name} refused")


def scenario_all_users(pair):
    """UserMode 2 with a two-component Root: the folders are created below the
    all-users application-data folder, and the patch files there are used."""
    if hasattr(os, "geteuid") and os.geteuid() != 0:
        # Wine turns the Everyone entry into Unix permissions without the search
        # bit: only root can create the second component inside the first.
        print("all_users: skipped (needs root under wine)")
        sys.exit(SKIPPED)
    pair.write_program_file("UserMode.ini", ini({"Mode": {"UserMode": 2, "Root": f"{ROOT_FIRST}\\{ROOT_SECOND}"}}))
    # A patch file in the program folder that must not be used in this mode.
    pair.write_program_file("program.patch", patch_text("AC3PES"))
    created = {"Linux": pair.linux_common / ROOT_FIRST / ROOT_SECOND,
               "Windows": pair.windows_common / ROOT_FIRST / ROOT_SECOND}
    summary, edited = pair.play("broadcast.ts", "all-users-empty")
    for system, folder in created.items():
        check(folder.is_dir(), f"all_users: {system} did not create {folder}")
    # Wine turns the Everyone entry (read, write, delete: no execute) into Unix
    # permissions without the search bit: only the first component has it.
    first, second = created["Windows"].parent, created["Windows"]
    check(stat.S_IMODE(first.stat().st_mode) & 0o111 == 0, f"all_users: {first} lacks the Everyone entry")
    check(stat.S_IMODE(second.stat().st_mode) & 0o100, f"all_users: {second} has the Everyone entry too")
    check(not edited and not summary["messages"], "all_users: the program folder's patch file was used")
    for folder in created.values():
        (folder / "shared.patch").write_text(patch_text("16:9"))
    summary, edited = pair.play("broadcast.ts", "all-users")
    check(edited and summary["changed"]["aspect"] > 0 and summary["changed"]["relabel"] == 0,
          f"all_users: the shared patch file was not the one used: {summary['changed']}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    for option in ("--linux-host", "--windows-host", "--windows-plugin", "--wine-run", "--recordings", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if not pathlib.Path(args.linux_host).is_file():
        print(f"{args.scenario}: FAILED: no Linux host at {args.linux_host}: build the default preset first")
        return 1
    if "WINEPREFIX" not in os.environ:
        print(f"{args.scenario}: FAILED: WINEPREFIX is not set: run through scripts/with-wine-prefix")
        return 1
    return run_scenario(args.scenario, globals()[f"scenario_{args.scenario}"], lambda: Pair(args))


if __name__ == "__main__":
    sys.exit(main())
