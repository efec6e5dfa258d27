"""A capture whose image cannot be stored fails with the store's reason, and
a store that cannot be opened names the path and the system's reason. The
full and read-only stores are real tmpfs mounts: root gets the same
refusal as any user."""

import json
import os
import re
import unittest

import kivtest
from desktop_witness import DesktopCommandTest
from tmpfs import fill, make_read_only, small_tmpfs

CAPTURES = [
    ("display.capture", ["--no-overlay"]),
    ("window.capture", ["--title", "KIV sample window", "--no-overlay"]),
    ("screen.captureRegion", ["--x", "0", "--y", "0", "--width", "200", "--height", "100", "--no-overlay"]),
]


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


class UnstorableCaptureTest(DesktopCommandTest):
    desktop_options = {"sample_window": True}

    def test_a_capture_into_a_full_store_fails_with_the_reason(self):
        mount_point = small_tmpfs(self)
        store = mount_point / "s"
        # The store's layout is made while there is room; then the disk fills.
        made = self.kiv("display.list", "--dry-run", "--store-root", str(store))
        self.assertEqual(made.returncode, 0, made.stderr)
        fill(mount_point / "filler")
        for command, args in CAPTURES:
            with self.subTest(command):
                done = self.kiv(command, *args, "--json", "--store-root", str(store))
                self.assertEqual(done.returncode, 1, done.stderr)
                document = json.loads(done.stdout)
                self.assertEqual(document["status"], "failed")
                self.assertNotIn("artifacts", document)
                failure = document["failure"]
                folder = re.escape(str(store / "artifacts" / document["run_id"]))
                self.assertRegex(failure, "^the capture image could not be stored: tracing store failed: "
                                          "kiv.tracing.store.artifact_write_failed: " + folder +
                                 r"/[0-9a-f-]{36}\.png: No space left on device \(os error 28\)$")
                self.assertEqual(document["failure_details"]["code"], "command_failed")
                # Nothing is left of the image: no run folder, no temporary file.
                self.assertEqual(files_under(store / "artifacts"), [])
                human = self.kiv(command, *args, "--store-root", str(store))
                self.assertEqual(human.returncode, 1)
                self.assertIn(b"Failure: the capture image could not be stored: ", human.stdout)
                self.assertIn(b"No space left on device", human.stdout)

        # With room again the same store takes the capture.
        os.unlink(mount_point / "filler")
        document = self.kiv_json("display.capture", "--no-overlay", "--store-root", str(store))
        self.assertEqual(document["status"], "completed")
        self.assertEqual(len(document["artifacts"]), 1)

    def test_a_read_only_store_is_named_with_the_reason(self):
        mount_point = small_tmpfs(self)
        kept = mount_point / "kept"
        made = self.kiv("display.list", "--dry-run", "--store-root", str(kept))
        self.assertEqual(made.returncode, 0, made.stderr)
        make_read_only(mount_point)
        cases = [
            (kept, f"{kept}/records.jsonl: Read-only file system (os error 30)"),
            (mount_point / "new", f"failed to create folder {mount_point}/new: Read-only file system (os error 30)"),
        ]
        for store, reason in cases:
            with self.subTest(store=store.name):
                done = self.kiv("display.capture", "--no-overlay", "--store-root", str(store))
                self.assertEqual((done.returncode, done.stdout), (1, b""))
                self.assertEqual(done.stderr.decode(),
                                 f"error: failed to open tracing store {store}: tracing store failed: "
                                 f"kiv.tracing.store.open_failed: {reason}\n")


class UnopenableStoreTest(DesktopCommandTest):
    def test_each_store_that_cannot_be_opened_names_its_path_and_reason(self):
        root = self.tmp / "stores"
        root.mkdir()
        (root / "file").write_text("x")
        os.symlink(root / "nowhere", root / "dangling")
        for name in ("fifo", "records-link"):
            (root / name).mkdir()
        os.mkfifo(root / "fifo" / "records.jsonl")
        os.symlink(root / "nowhere", root / "records-link" / "records.jsonl")
        cases = [
            (root / "file", f"failed to create folder {root}/file: a file that is not a folder is in the way"),
            (root / "dangling", f"failed to create folder {root}/dangling: No such file or directory (os error 2)"),
            (root / "fifo", f"{root}/fifo/records.jsonl: not a regular file"),
            (root / "records-link",
             f"{root}/records-link/records.jsonl: Too many levels of symbolic links (os error 40)"),
        ]
        for store, reason in cases:
            with self.subTest(store.name):
                done = kivtest.run_kiv(["invoke", "display.list", "--dry-run", "--store-root", str(store)],
                                       cwd=self.work, env=self.env)
                self.assertEqual((done.returncode, done.stdout), (1, b""))
                self.assertEqual(done.stderr.decode(),
                                 f"error: failed to open tracing store {store}: tracing store failed: "
                                 f"kiv.tracing.store.open_failed: {reason}\n")


if __name__ == "__main__":
    unittest.main()
