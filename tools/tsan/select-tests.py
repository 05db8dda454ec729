#!/usr/bin/env python3
"""Numbers of the tests in this CTest build whose command is one of the
programs named (their file names), as ctest -I takes them: "0,0,0,N,N,...".

Run in the build directory: select-tests.py PROGRAM...
A build made for a few suites lists the tests of the others too (as
NAME_NOT_BUILT, which would fail) and the tests that run a script; picking by
the command keeps exactly the suites built, however their tests are named.
"""
import json
import os
import subprocess
import sys

wanted = set(sys.argv[1:])
listing = json.loads(subprocess.run(
    ["ctest", "--show-only=json-v1"], check=True, capture_output=True,
    text=True).stdout)
numbers = [str(number) for number, test in enumerate(listing["tests"], 1)
           if test.get("command")
           and os.path.basename(test["command"][0]) in wanted]
if not numbers:
    sys.exit("select-tests.py: none of the tests runs " + " ".join(sorted(wanted)))
found = {os.path.basename(test["command"][0]) for test in listing["tests"]
         if test.get("command")} & wanted
if found != wanted:
    sys.exit("select-tests.py: no test runs " + " ".join(sorted(wanted - found)))
print(",".join(["0", "0", "0"] + numbers))
