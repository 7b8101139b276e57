"""Instructions of a run of the program under callgrind: the sum over the
run's processes (the program and every worker), which repeats for the same
binary, inputs and environment whatever else the machine is doing."""
import os
import subprocess
import tempfile


def instructions(binary, args, work):
    """Runs `binary args...` under callgrind with its outputs in a fresh
    folder under `work`; returns the instructions of all its processes."""
    folder = tempfile.mkdtemp(dir=work)
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={folder}/cg.%p",
                    binary, "--outputs", os.path.join(folder, "out"), *args],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = 0
    for f in os.listdir(folder):
        if f.startswith("cg."):
            with open(os.path.join(folder, f)) as fh:
                for line in fh:
                    if line.startswith(("summary:", "totals:")):
                        total += int(line.split()[1])
                        break
    return total
