"""Running kiv-api-proto-probe and protoc from the tests."""

import os
import subprocess
from pathlib import Path

PROBE = os.environ.get("KIV_API_PROTO_PROBE", "")
PROTO_ROOT = Path(os.environ.get("KIV_PROTO_ROOT", Path(__file__).resolve().parents[2] / "proto"))
INCLUDE = "/usr/include"


def probe(*args, data=b"", check=True):
    """Runs the probe; returns (exit code, stdout bytes, stderr text)."""
    result = subprocess.run([PROBE, *args], input=data, capture_output=True, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError(f"probe {args} failed: {result.stderr.decode(errors='replace')}")
    return result.returncode, result.stdout, result.stderr.decode("utf-8", errors="replace")


def protoc(*args, data=b""):
    result = subprocess.run(["protoc", f"-I{PROTO_ROOT}", f"-I{INCLUDE}", *args], input=data,
                            capture_output=True, timeout=120, cwd=PROTO_ROOT)
    if result.returncode != 0:
        raise AssertionError(f"protoc {args} failed: {result.stderr.decode(errors='replace')}")
    return result.stdout


def kiv_files():
    return sorted(str(p.relative_to(PROTO_ROOT)) for p in PROTO_ROOT.glob("kiv/**/*.proto"))


def decode_set(data):
    """`protoc --decode` of a FileDescriptorSet, as text."""
    result = subprocess.run(["protoc", f"-I{INCLUDE}", "--decode=google.protobuf.FileDescriptorSet",
                             "google/protobuf/descriptor.proto"], input=data, capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode(errors="replace"))
    return result.stdout.decode()
