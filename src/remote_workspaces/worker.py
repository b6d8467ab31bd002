# Brivet's remote worker. Sent whole with every SSH request and run by the
# host's python3 (3.8 or later, standard library only); a start stores this
# same text in the job directory and runs it again as the detached supervisor.
import contextlib
import errno
import fcntl
import glob
import hashlib
import json
import os
import platform
import re
import secrets
import signal
import stat
import subprocess
import sys
import tempfile
import time
import uuid

MAX_REQUEST_BYTES = 2097152
MAX_POLL_BYTES = 2097152
MAX_LINE_BYTES = 1048576
MAX_LOG_BYTES = 67108864
MAX_JOURNAL_LINE_BYTES = 6 * MAX_LINE_BYTES + 1024
MAX_RUN_SECONDS = 900
SUPERVISOR_GRACE_SECONDS = 10
MAX_CURSOR = 9007199254740991
MAX_PROMPT_BYTES = 1000000
DISCOVERY_SECONDS = 5
DISCOVERY_OUTPUT_BYTES = 262144
MAX_CODEX_CACHE_BYTES = 10000000
WATCH_SECONDS = 0.1
TERMINATION_GRACE_SECONDS = 2.0

ACCESS_LEVELS = ("read-only", "workspace-write", "full-access")
TERMINAL = ("completed", "failed", "cancelled", "interrupted")
WORKFLOW_PREFIX = "workflow-"
CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")
MODEL = re.compile(r"[A-Za-z0-9][A-Za-z0-9._/:-]{0,511}\Z")
TEMPORARY = re.compile(r".+\.[0-9a-f]{32}\.tmp\Z")
ABANDONED_AFTER_SECONDS = 60

BAD_PATH = "Use an absolute remote directory without dot segments or control characters."
NOT_FOUND = "The remote run was not found. It has not been restarted."
PRIVATE_DIRECTORY = "Remote job storage must be a private directory owned by this SSH account."
PRIVATE_FILE = "A remote job file is not private regular storage."
TRUNCATED = "The remote output journal was truncated."
OMITTED = "[Remote output line omitted: stream limit exceeded. The full log remains on the remote host.]"
INTERRUPTED = ("The remote supervisor is no longer available. Check the saved output before continuing; "
               "this run has not been restarted.")
UNAVAILABLE_REASON = ("This installed CLI lacks required noninteractive isolation options. "
                      "Update it before running remote tasks.")
FINAL_SENTENCES = {
    "timeout": "The remote coding run reached its fifteen-minute limit.",
    "output-limit": "The remote coding run exceeded its output limit.",
}
REQUIRED_OPTIONS = {
    "codex": (["exec", "--help"],
              ["--ignore-user-config", "--ignore-rules", "--ephemeral", "--disable", "--sandbox", "--json"]),
    "claude": (["--help"],
               ["--safe-mode", "--restricted", "--permission-prompts", "--permission-mode",
                "--strict-mcp-config", "--settings", "--no-session-persistence"]),
}


class WorkerError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


def unsafe(message):
    return WorkerError("REMOTE_UNSAFE_STORAGE", message)


def now():
    return time.time()


def home():
    return os.path.expanduser("~")


# --- checks of what arrives ----------------------------------------------------

def text_ok(value, limit, allow_empty=False):
    if not isinstance(value, str):
        return False
    if not allow_empty and not value.strip():
        return False
    try:
        if len(value.encode("utf-8")) > limit:
            return False
    except UnicodeEncodeError:
        return False
    return CONTROL.search(value) is None


def path_input(value, allow_empty=False):
    if value is None and allow_empty:
        value = ""
    ok = text_ok(value, 4096, allow_empty)
    if ok and value:
        ok = value.startswith("/") and not any(part in (".", "..") for part in value.split("/"))
    if not ok:
        raise WorkerError("REMOTE_INVALID_PATH", BAD_PATH)
    return value


def run_id(value):
    if not isinstance(value, str):
        raise WorkerError("REMOTE_INVALID_RUN", "Invalid remote run identity.")
    rest = value[len(WORKFLOW_PREFIX):] if value.startswith(WORKFLOW_PREFIX) else value
    try:
        parsed = uuid.UUID(rest)
    except (ValueError, TypeError, AttributeError):
        raise WorkerError("REMOTE_INVALID_RUN", "Invalid remote run identity.")
    if str(parsed) != rest:
        raise WorkerError("REMOTE_INVALID_RUN", "Use a canonical remote run identity.")
    return value


def valid_model(value):
    return isinstance(value, str) and MODEL.match(value) is not None


def cursor_of(request):
    cursor = request.get("cursor", 0)
    if isinstance(cursor, bool) or not isinstance(cursor, int) or cursor < 0 or cursor > MAX_CURSOR:
        raise WorkerError("REMOTE_INVALID_CURSOR", "Invalid remote output cursor.")
    return cursor


def start_run_request(request):
    rid = run_id(request.get("runId"))
    path = path_input(request.get("path"))
    agent, access = request.get("agent"), request.get("access")
    if agent not in ("codex", "claude") or access not in ACCESS_LEVELS:
        raise WorkerError("REMOTE_INVALID_REQUEST", "Invalid remote coding tool or access profile.")
    model = request.get("model")
    if model is not None and not valid_model(model):
        raise WorkerError("REMOTE_INVALID_REQUEST", "Invalid remote coding model.")
    prompt = request.get("prompt")
    if (not isinstance(prompt, str) or not prompt.strip() or "\x00" in prompt
            or len(prompt.encode("utf-8", "surrogatepass")) > MAX_PROMPT_BYTES):
        raise WorkerError("REMOTE_INVALID_REQUEST", "Remote prompts must be nonempty text within the request limit.")
    return rid, {"path": path, "agent": agent, "model": model, "prompt": prompt, "access": access}


def fingerprint(run_spec):
    # Python's own JSON text with sorted keys and ", "/": " separators is the
    # stored format: changing it would make old runs conflict with themselves.
    text = json.dumps(run_spec, sort_keys=True, ensure_ascii=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


# --- processes on the host ---------------------------------------------------------

def environment():
    env = dict(os.environ)
    base = home()
    directories = [os.path.join(base, name) for name in (".local/bin", ".npm-global/bin", ".bun/bin", ".cargo/bin")]
    directories += ["/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"]
    for pattern in (".nvm/versions/node/*/bin", ".local/share/mise/installs/node/*/bin", ".volta/bin"):
        directories += sorted(glob.glob(os.path.join(base, pattern)), reverse=True)[:16]
    directories += [entry for entry in env.get("PATH", "").split(":") if entry.startswith("/")]
    unique = []
    for directory in directories:
        if directory not in unique:
            unique.append(directory)
    env["PATH"] = ":".join(unique)
    env.update({"CI": "1", "TERM": "dumb", "NO_COLOR": "1", "BROWSER": "/usr/bin/false"})
    for name in ("SSH_AUTH_SOCK", "SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def command_output(argv, env=None, limit=DISCOVERY_SECONDS):
    with tempfile.TemporaryFile() as output:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                 env=env if env is not None else environment(),
                                 start_new_session=True, close_fds=True)
        try:
            code = child.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(OSError):
                os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            raise WorkerError("REMOTE_DISCOVERY_TIMEOUT", "A remote discovery command did not finish.")
        if output.seek(0, os.SEEK_END) > DISCOVERY_OUTPUT_BYTES:
            raise WorkerError("REMOTE_DISCOVERY_OUTPUT", "A remote discovery command returned too much output.")
        output.seek(0)
        return code, output.read().decode("utf-8", "replace")


def short_output(argv):
    """stdout of a 2 s command, or None when it fails or is slow."""
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              env=environment(), timeout=2, close_fds=True)
    except (OSError, subprocess.SubprocessError):
        return None
    return done


def process_identity(pid):
    if isinstance(pid, bool) or not isinstance(pid, int) or pid <= 1:
        return None
    done = short_output(["/bin/ps", "-p", str(pid), "-o", "lstart=", "-o", "command="])
    if done is None or done.returncode != 0:
        return None
    identity = done.stdout.decode("utf-8", "replace").strip()
    return identity or None


def matching_process(pid, identity):
    return identity is not None and process_identity(pid) == identity


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def active_group(pgid):
    done = short_output(["/bin/ps", "-axo", "pgid=,stat="])
    if done is None or done.returncode != 0:
        raise WorkerError("REMOTE_CANCEL_UNVERIFIED", "Could not verify the remote process group.")
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0] == str(pgid) and not fields[1].startswith("Z"):
            return True
    return False


def signal_group(pgid, number):
    """False when the group is gone; raises when a live member refused the signal."""
    try:
        os.killpg(pgid, number)
    except ProcessLookupError:
        return False
    except PermissionError:
        if active_group(pgid):
            raise WorkerError("REMOTE_CANCEL_UNVERIFIED", "Could not verify the remote process group.")
        return False
    return True


def terminate_group(pgid, grace=TERMINATION_GRACE_SECONDS):
    if not signal_group(pgid, signal.SIGTERM):
        return
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if not active_group(pgid):
            return
        time.sleep(0.05)
    signal_group(pgid, signal.SIGKILL)


# --- tool discovery ----------------------------------------------------------------

def repository(path):
    path_input(path)
    resolved = os.path.realpath(path)
    if not os.path.exists(resolved):
        raise WorkerError("REMOTE_INVALID_PATH", "The remote directory does not exist.")
    if not os.path.isdir(resolved):
        raise WorkerError("REMOTE_INVALID_PATH", "The remote workspace must be a directory.")
    path_input(resolved)
    code, output = command_output(["git", "-C", resolved, "rev-parse", "--show-toplevel"])
    if code != 0:
        raise WorkerError("REMOTE_NOT_REPOSITORY", "The remote directory is not inside a Git working tree.")
    return resolved, os.path.realpath(output.strip())


def executable_candidates(tool):
    candidates = [os.path.join(directory, tool) for directory in environment()["PATH"].split(":")]
    if tool == "codex":
        candidates[1:1] = ["/Applications/Codex.app/Contents/Resources/codex",
                           os.path.join(home(), "Applications/Codex.app/Contents/Resources/codex")]
    offered = []
    for candidate in candidates:
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            resolved = os.path.realpath(candidate)
            if resolved not in offered:
                offered.append(resolved)
    return offered


def model_catalog(tool, help_text):
    models = []
    if tool == "codex":
        codex_home = os.environ.get("CODEX_HOME") or os.path.join(home(), ".codex")
        cache = os.path.join(codex_home, "models_cache.json")
        # A broken cache only shortens the list; it never fails the probe.
        try:
            if os.path.getsize(cache) <= MAX_CODEX_CACHE_BYTES:
                with open(cache, "rb") as handle:
                    catalog = json.load(handle)
                for entry in catalog["models"]:
                    slug = entry.get("slug")
                    if valid_model(slug) and entry.get("visibility") == "list":
                        name = entry.get("display_name")
                        name = slug if name is None or name == "" else str(name)
                        models.append({"id": slug, "name": name[:512], "tool": "codex",
                                       "source": "remote Codex catalog"})
        except Exception:
            pass
    else:
        for alias in ("sonnet", "opus", "haiku"):
            if re.search(r"\b" + alias + r"\b", help_text):
                models.append({"id": alias, "name": alias.capitalize(), "tool": "claude",
                               "source": "remote Claude CLI help"})
    by_id = {}
    for model in models:
        by_id[model["id"]] = model
    return list(by_id.values())


def discover_tool(tool):
    help_args, options = REQUIRED_OPTIONS[tool]
    first_unsupported = None
    for binary in executable_candidates(tool):
        try:
            code, version = command_output([binary, "--version"])
            if code != 0:
                continue
            help_code, help_text = command_output([binary] + help_args)
        except (OSError, WorkerError):
            continue
        supported = help_code == 0 and all(option in help_text for option in options)
        entry = {"tool": tool, "path": binary, "version": version.strip()[:256] or "unknown",
                 "authentication": "unverified", "models": model_catalog(tool, help_text),
                 "supportedAccess": list(ACCESS_LEVELS) if supported else []}
        if supported:
            return entry
        entry["unavailableReason"] = UNAVAILABLE_REASON
        if first_unsupported is None:
            first_unsupported = entry
    return first_unsupported


def probe(request):
    path = path_input(request.get("path"), allow_empty=True)
    canonical = git_root = None
    if path:
        canonical, git_root = repository(path)
    tools = [entry for entry in (discover_tool("codex"), discover_tool("claude")) if entry is not None]
    return {"host": None, "path": path or None, "canonicalPath": canonical, "gitRoot": git_root,
            "platform": platform.system(), "tools": tools}


# --- tool launch --------------------------------------------------------------------

def command_args(run_spec, binary):
    model, access = run_spec.get("model"), run_spec["access"]
    if run_spec["agent"] == "codex":
        argv = [binary, "exec", "--json", "--color", "never", "--skip-git-repo-check", "--ignore-user-config",
                "--ignore-rules", "--ephemeral", "--disable", "hooks", "--disable", "plugins", "--disable", "apps",
                "--disable", "multi_agent", "-c", 'approval_policy="never"']
        if access == "read-only":
            profile = ('permissions.brivet_directory.filesystem={":minimal"="read",":workspace_roots"={"."="read"},'
                       + json.dumps(binary) + '="read"}')
            argv += ["-c", 'default_permissions="brivet_directory"', "-c", profile, "-c", "project_root_markers=[]",
                     "-c", 'shell_environment_policy.inherit="none"', "-c", "allow_login_shell=false",
                     "-c", 'web_search="disabled"']
        elif access == "workspace-write":
            argv += ["-s", "workspace-write", "-c", 'web_search="live"', "-c",
                     "sandbox_workspace_write.network_access=true"]
        else:
            argv += ["-s", "danger-full-access", "-c", 'web_search="live"']
        if isinstance(model, str) and model:
            argv += ["--model", model]
        return argv + ["-"]
    argv = [binary, "-p", "--output-format", "stream-json", "--verbose", "--strict-mcp-config", "--mcp-config",
            '{"mcpServers":{}}', "--no-session-persistence"]
    if access == "full-access":
        argv += ["--safe-mode", "--permission-mode", "bypassPermissions", "--permission-prompts", "none",
                 "--tools", "default", "--settings", '{"sandbox":{"enabled":false}}']
    elif access == "read-only":
        argv += ["--restricted", "--safe-mode", "--permission-prompts", "none", "--permission-mode", "dontAsk",
                 "--allowedTools", "Read,Glob,Grep", "--tools", "Read,Glob,Grep"]
    else:
        workspace = "/" + "/".join(part for part in run_spec["path"].split("/") if part)
        parent, account_home = os.path.dirname(workspace), home()
        for sandbox_path in (workspace, parent, account_home):
            if not sandbox_path.startswith("/") or any(c in sandbox_path for c in "*?[]"):
                raise WorkerError("REMOTE_INVALID_PATH",
                                  "Claude sandbox paths must be absolute literal directories without glob characters.")
        settings = {
            "permissions": {"blockReadsOutsideWorkingDirectories": True},
            "sandbox": {
                "enabled": True, "failIfUnavailable": True, "autoAllowBashIfSandboxed": False,
                "allowUnsandboxedCommands": False,
                "filesystem": {"denyRead": [account_home, parent], "allowRead": [workspace],
                               "allowWrite": [workspace], "denyWrite": [workspace + "/.git"]},
                "network": {"allowedDomains": ["*"], "strictAllowlist": True},
            },
        }
        tools = "Read,Glob,Grep,Edit,Write,Bash,WebFetch,WebSearch"
        argv += ["--restricted", "--safe-mode", "--permission-prompts", "none", "--permission-mode", "acceptEdits",
                 "--tools", tools, "--allowedTools", tools, "--settings", json.dumps(settings, separators=(", ", ": "))]
    if isinstance(model, str) and model:
        argv += ["--model", model]
    return argv


# --- the job store ------------------------------------------------------------------

def check_parent(path, create):
    if create:
        with contextlib.suppress(FileExistsError):
            os.mkdir(path, 0o700)
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return
    if stat.S_ISLNK(info.st_mode):
        raise unsafe("Remote job storage cannot traverse symlinked parent directories.")
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o022:
        raise unsafe("Remote job storage parents must be owned by this account and not writable by other users.")


def private_directory(path, create):
    if create:
        with contextlib.suppress(FileExistsError):
            os.mkdir(path, 0o700)
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        raise WorkerError("REMOTE_RUN_NOT_FOUND", NOT_FOUND)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o077:
        raise unsafe(PRIVATE_DIRECTORY)
    return path


def storage(create):
    local = os.path.join(home(), ".local")
    share = os.path.join(local, "share")
    check_parent(local, create)
    check_parent(share, create)
    path = share
    for name in ("brivet", "remote-runs", "v1"):
        path = private_directory(os.path.join(path, name), create)
    return path


def open_file(path, mode):
    flags = os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK
    flags |= {"r": os.O_RDONLY, "w": os.O_RDWR | os.O_CREAT, "a": os.O_RDWR | os.O_CREAT | os.O_APPEND}[mode]
    try:
        fd = os.open(path, flags, 0o600)
    except OSError as failure:
        if failure.errno in (errno.ELOOP, errno.EMLINK):
            raise unsafe(PRIVATE_FILE)
        raise
    info = os.fstat(fd)
    if not stat.S_ISREG(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o077:
        os.close(fd)
        raise unsafe(PRIVATE_FILE)
    # Non-blocking only so that a planted FIFO cannot hang the open.
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    return fd


@contextlib.contextmanager
def locked(path, blocking=True):
    fd = open_file(path, "w")
    try:
        fcntl.flock(fd, fcntl.LOCK_EX if blocking else fcntl.LOCK_EX | fcntl.LOCK_NB)
        yield fd
    finally:
        os.close(fd)


def read_json(path, default):
    try:
        fd = open_file(path, "r")
    except FileNotFoundError:
        return default
    with os.fdopen(fd, "rb") as handle:
        data = handle.read(MAX_REQUEST_BYTES + 1)
    if len(data) > MAX_REQUEST_BYTES:
        raise unsafe("A remote job record exceeds its size limit.")
    return json.loads(data.decode("utf-8"))


def write_bytes(path, data):
    directory, name = os.path.split(path)
    temporary = os.path.join(directory, name + "." + secrets.token_hex(16) + ".tmp")
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    try:
        with os.fdopen(fd, "wb") as handle:
            # Held until the rename, so a sweep never takes a live write for a leftover.
            fcntl.flock(handle, fcntl.LOCK_EX)
            handle.write(data)
            handle.flush()
            os.fsync(handle.fileno())
            os.rename(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def sweep_temporaries(directory):
    """Removes what writes killed before their rename left behind.

    A temporary file counts as abandoned only when it is older than a minute
    and no writer holds its lock: a lock ends with its process, so neither a
    live slow writer nor a recycled process id can make a live file look dead.
    """
    try:
        names = os.listdir(directory)
    except OSError:
        return
    for name in names:
        if TEMPORARY.match(name) is None:
            continue
        path = os.path.join(directory, name)
        try:
            info = os.lstat(path)
            if not stat.S_ISREG(info.st_mode) or now() - info.st_mtime < ABANDONED_AFTER_SECONDS:
                continue
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            held, named = os.fstat(fd), os.lstat(path)
            if (held.st_dev, held.st_ino) == (named.st_dev, named.st_ino):
                os.unlink(path)
        except OSError:
            pass
        finally:
            os.close(fd)


def write_json(path, value):
    write_bytes(path, json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8"))


def status(job):
    record = read_json(os.path.join(job, "status.json"), None)
    if not isinstance(record, dict):
        raise unsafe("The saved remote job status is unavailable; execution was not repeated.")
    return record


def update_status(job, **changes):
    with locked(os.path.join(job, "status.lock")):
        record = status(job)
        record.update(changes, updatedAt=now())
        write_json(os.path.join(job, "status.json"), record)
        return record


def tombstone_path(root, rid):
    return os.path.join(root, rid + ".cancel.json")


def cancel_intent(job):
    intent = read_json(os.path.join(job, "cancel.json"), None)
    if not intent:
        intent = read_json(tombstone_path(os.path.dirname(job), os.path.basename(job)), None)
    if not intent:
        return None
    reason = intent.get("reason") if isinstance(intent, dict) else None
    return reason if isinstance(reason, str) and reason else "user"


def cancelled_before_start(rid):
    return {"runId": rid, "status": "cancelled", "cursor": 0, "lines": [], "hasMore": False,
            "exitCode": None, "error": None}


# --- the output journal ---------------------------------------------------------------

def journal_record(stream, text, offset):
    return (json.dumps({"stream": stream, "text": text, "offset": offset}, separators=(",", ":"),
                       ensure_ascii=False) + "\n").encode("utf-8")


def index_log(job, stream, position, terminal, journal):
    try:
        fd = open_file(os.path.join(job, stream + ".log"), "r")
    except FileNotFoundError:
        return position
    with os.fdopen(fd, "rb") as log:
        log.seek(position)
        while True:
            line = log.readline(MAX_LINE_BYTES + 1)
            if not line:
                break
            if len(line) > MAX_LINE_BYTES:
                write_json(os.path.join(job, "cancel.json"), {"reason": "output-limit"})
                passed = len(line)
                while not line.endswith(b"\n") and passed <= MAX_LOG_BYTES:
                    line = log.readline(MAX_LINE_BYTES + 1)
                    if not line:
                        break
                    passed += len(line)
                text = OMITTED
            elif not line.endswith(b"\n") and not terminal:
                break  # the tool is still writing this line
            else:
                text = line.decode("utf-8", "replace").rstrip("\r\n")
            after = log.tell()
            if after <= position:
                break
            journal.write(journal_record(stream, text, after))
            position = after
    return position


def index_output(job, terminal):
    with locked(os.path.join(job, "index.lock")):
        index_path = os.path.join(job, "index.json")
        index = read_json(index_path, None) or {"stdout": 0, "stderr": 0, "events": 0}
        with os.fdopen(open_file(os.path.join(job, "events.jsonl"), "w"), "r+b") as journal:
            if index["events"] > os.fstat(journal.fileno()).st_size:
                raise unsafe(TRUNCATED)
            # Records written after the last committed index (the process died
            # before it saved index.json) are taken back; a torn last one is cut.
            journal.seek(index["events"])
            while True:
                start = journal.tell()
                line = journal.readline(MAX_JOURNAL_LINE_BYTES)
                if not line:
                    break
                if not line.endswith(b"\n"):
                    journal.truncate(start)
                    journal.seek(start)
                    break
                record = json.loads(line.decode("utf-8"))
                index[record["stream"]] = record["offset"]
                index["events"] = journal.tell()
            journal.seek(index["events"])
            for stream in ("stdout", "stderr"):
                index[stream] = index_log(job, stream, index[stream], terminal, journal)
            journal.flush()
            os.fsync(journal.fileno())
            index["events"] = journal.tell()
        write_json(index_path, index)


def read_output(job, cursor):
    index = read_json(os.path.join(job, "index.json"), None) or {"events": 0}
    committed = index["events"]
    try:
        fd = open_file(os.path.join(job, "events.jsonl"), "r")
    except FileNotFoundError:
        if committed:
            raise unsafe(TRUNCATED)
        fd = os.open(os.devnull, os.O_RDONLY | os.O_CLOEXEC)
    with os.fdopen(fd, "rb") as journal:
        if committed and os.fstat(journal.fileno()).st_size < committed:
            raise unsafe(TRUNCATED)
        if cursor > committed:
            raise WorkerError("REMOTE_INVALID_CURSOR", "The remote output cursor is beyond the saved journal.")
        if cursor > 0:
            journal.seek(cursor - 1)
            if journal.read(1) != b"\n":
                raise WorkerError("REMOTE_INVALID_CURSOR", "The remote output cursor is not a record boundary.")
        lines, taken, position = [], 0, cursor
        while taken < MAX_POLL_BYTES and position < committed:
            line = journal.readline(min(MAX_JOURNAL_LINE_BYTES, committed - position))
            if lines and taken + len(line) > MAX_POLL_BYTES:
                break
            if not line.endswith(b"\n"):
                raise unsafe("The committed remote output journal has an incomplete record.")
            record = json.loads(line.decode("utf-8"))
            lines.append({"stream": record["stream"], "text": record["text"]})
            taken += len(line)
            position += len(line)
    return lines, position, position < committed


# --- run operations ---------------------------------------------------------------------

def reconcile(job):
    with locked(os.path.join(job, "status.lock")):
        record = status(job)
        if record.get("status") not in TERMINAL:
            # A supervisor whose start was cut short before its id was recorded still holds its lock.
            alive = matching_process(record.get("workerPid"), record.get("workerIdentity"))
            if (not alive and now() - float(record.get("updatedAt") or 0) > SUPERVISOR_GRACE_SECONDS
                    and not supervisor_alive(job)):
                record.update(status="interrupted", error=INTERRUPTED, updatedAt=now())
                write_json(os.path.join(job, "status.json"), record)
        return record


def poll_job(job, rid, cursor):
    record = reconcile(job)
    index_output(job, record.get("status") in TERMINAL)
    lines, position, more = read_output(job, cursor)
    return {"runId": rid, "status": record.get("status"), "cursor": position, "lines": lines, "hasMore": more,
            "exitCode": record.get("exitCode"), "error": record.get("error")}


def launch_supervisor(job):
    log = open_file(os.path.join(job, "supervisor.log"), "a")
    try:
        return subprocess.Popen([sys.executable, os.path.join(job, "worker.py"), "run", job],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=environment(),
                                start_new_session=True, close_fds=True, cwd="/")
    finally:
        os.close(log)


def supervisor_alive(job):
    """Whether a supervisor holds the job: each one holds "supervise.lock" for its whole life."""
    fd = open_file(os.path.join(job, "supervise.lock"), "w")
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return True
    finally:
        os.close(fd)
    return False


def tool_launched(job, record):
    """Whether the tool may have been started: a supervisor creates its logs just before it starts it."""
    return (record.get("processPid") is not None
            or any(os.path.lexists(os.path.join(job, stream + ".log")) for stream in ("stdout", "stderr")))


def never_started(job, record):
    """A queued run whose start was cut short: no tool ever ran and no supervisor will start one."""
    return record.get("status") == "queued" and not tool_launched(job, record) and not supervisor_alive(job)


def start(request, source):
    rid, run_spec = start_run_request(request)
    digest = fingerprint(run_spec)
    root = storage(True)
    sweep_temporaries(root)
    job = os.path.join(root, rid)
    with locked(os.path.join(root, "start.lock")):
        exists = os.path.lexists(job)
        if not exists and read_json(tombstone_path(root, rid), None):
            return cancelled_before_start(rid)
        # A start killed part-way (the connection dropped, the host's session
        # ended) left the job at one of these steps; nothing ran yet, so the
        # same start finishes it instead of refusing or reporting a run that
        # never comes.
        step = "create"
        saved = None
        if exists:
            private_directory(job, False)
            sweep_temporaries(job)
            saved = read_json(os.path.join(job, "request.json"), None)
            if saved is not None:
                if not isinstance(saved, dict) or saved.get("fingerprint") != digest:
                    raise WorkerError("REMOTE_RUN_CONFLICT",
                                      "This run identity belongs to a different request. No execution was repeated.")
                record = read_json(os.path.join(job, "status.json"), None)
                if record is None:
                    step = "queue"
                elif isinstance(record, dict) and never_started(job, record):
                    step = "launch"
                else:
                    return poll_job(job, rid, 0)
        if step == "create":
            canonical, _ = repository(run_spec["path"])
            if canonical != (run_spec["path"].rstrip("/") or "/"):
                raise WorkerError("REMOTE_PATH_CHANGED",
                                  "The remote workspace path changed. Probe and save its canonical directory before "
                                  "running.")
            tool = discover_tool(run_spec["agent"])
            if tool is None:
                raise WorkerError("REMOTE_TOOL_UNAVAILABLE",
                                  "The selected coding CLI is not installed on this remote host.")
            if run_spec["access"] not in tool["supportedAccess"]:
                raise WorkerError("REMOTE_TOOL_UNSUPPORTED", tool.get("unavailableReason")
                                  or "The remote CLI cannot enforce the selected access profile.")
            command_args(run_spec, tool["path"])
            if not exists:
                os.mkdir(job, 0o700)
            private_directory(job, False)
            write_json(os.path.join(job, "request.json"), dict(run_spec, fingerprint=digest, binary=tool["path"]))
        # Queued afresh, so a resumed start's supervisor gets its whole grace to start.
        write_json(os.path.join(job, "status.json"), {"status": "queued", "updatedAt": now()})
        write_bytes(os.path.join(job, "worker.py"), source.encode("utf-8"))
        write_bytes(os.path.join(job, "prompt.txt"), run_spec["prompt"].encode("utf-8"))
        if cancel_intent(job):
            write_json(os.path.join(job, "status.json"), {"status": "cancelled", "updatedAt": now()})
            return poll_job(job, rid, 0)
        try:
            supervisor = launch_supervisor(job)
        except OSError as failure:
            write_json(os.path.join(job, "status.json"), {"status": "failed", "updatedAt": now(),
                                                          "error": "The detached remote supervisor could not start."})
            raise WorkerError("REMOTE_WORKER_ERROR", str(failure)[:2000])
        with locked(os.path.join(job, "status.lock")):
            record = status(job)
            if record.get("status") == "queued":
                record.update(workerPid=supervisor.pid, workerIdentity=process_identity(supervisor.pid),
                              updatedAt=now())
                write_json(os.path.join(job, "status.json"), record)
    return poll_job(job, rid, 0)


def unfinished_start(job):
    """A start cut short before its run could go on: no status yet (a start writes
    the request first), or queued and never started."""
    record = read_json(os.path.join(job, "status.json"), None)
    return record is None or (isinstance(record, dict) and never_started(job, record))


def poll(request):
    rid = run_id(request.get("runId"))
    cursor = cursor_of(request)
    root = storage(False)
    job = os.path.join(root, rid)
    if not os.path.lexists(job) and read_json(tombstone_path(root, rid), None):
        if cursor:
            raise WorkerError("REMOTE_INVALID_CURSOR", "The cancelled run has no output at this cursor.")
        return cancelled_before_start(rid)
    private_directory(job, False)
    if unfinished_start(job):
        # A start in progress holds the start lock: only a start that died leaves the job like this.
        with locked(os.path.join(root, "start.lock")):
            if unfinished_start(job):
                # Not a run yet: a caller that still wants it sends the same start again.
                if not cancel_intent(job) or read_json(os.path.join(job, "status.json"), None) is None:
                    raise WorkerError("REMOTE_RUN_NOT_FOUND", NOT_FOUND)
                update_status(job, status="cancelled", error=None)
    sweep_temporaries(job)
    return poll_job(job, rid, cursor)


def cancel(request):
    rid = run_id(request.get("runId"))
    cursor = cursor_of(request)
    root = storage(True)
    sweep_temporaries(root)
    # Written before any lock, so that a start in progress sees it before it
    # launches the supervisor and the supervisor before it launches the tool.
    write_json(tombstone_path(root, rid), {"reason": "user", "updatedAt": now()})
    job = os.path.join(root, rid)
    if not os.path.lexists(job):
        return cancelled_before_start(rid)
    with locked(os.path.join(root, "start.lock")):
        private_directory(job, False)
        if read_json(os.path.join(job, "status.json"), None) is None:
            # A start that died before queueing the run: with the tombstone, nothing will ever run it.
            return cancelled_before_start(rid)
        record = status(job)
    if record.get("status") in TERMINAL and record.get("status") != "interrupted":
        return poll_job(job, rid, cursor)
    write_json(os.path.join(job, "cancel.json"), {"reason": "user"})
    with locked(os.path.join(job, "status.lock")):
        record = status(job)
        if record.get("status") not in TERMINAL:
            record.update(status="cancelling", updatedAt=now())
            write_json(os.path.join(job, "status.json"), record)
    tool_pid = record.get("processPid")
    supervised = matching_process(record.get("workerPid"), record.get("workerIdentity"))
    if not supervised and not tool_launched(job, record) and not supervisor_alive(job):
        # The tool never started, and with the cancel intent written no supervisor will start it.
        update_status(job, status="cancelled", error=None)
    elif not supervised and isinstance(tool_pid, int) and not isinstance(tool_pid, bool):
        if matching_process(tool_pid, record.get("processIdentity")) and os.getpgid(tool_pid) == tool_pid:
            terminate_group(tool_pid)
        elif process_exists(tool_pid) or active_group(tool_pid):
            raise WorkerError("REMOTE_CANCEL_UNVERIFIED", "The remote process identity changed. "
                              "Cancellation was not sent to an unrelated process.")
        update_status(job, status="cancelled", error=None)
    elif not supervised and record.get("status") == "interrupted":
        raise WorkerError("REMOTE_CANCEL_UNVERIFIED", "The supervisor stopped before recording its child identity. "
                          "Check the remote processes before claiming cancellation.")
    return poll_job(job, rid, cursor)


# --- the supervisor -------------------------------------------------------------------------

def log_over_limit(job):
    for stream in ("stdout", "stderr"):
        with contextlib.suppress(FileNotFoundError):
            if os.lstat(os.path.join(job, stream + ".log")).st_size > MAX_LOG_BYTES:
                return True
    return False


def launch_tool(job, run_spec):
    env = environment()
    if run_spec["agent"] == "claude" and run_spec["access"] == "workspace-write":
        env["CLAUDE_CODE_SUBPROCESS_ENV_SCRUB"] = "1"
    argv = command_args(run_spec, run_spec["binary"])
    streams = []
    try:
        streams = [open_file(os.path.join(job, "prompt.txt"), "r"), open_file(os.path.join(job, "stdout.log"), "a"),
                   open_file(os.path.join(job, "stderr.log"), "a")]
        return subprocess.Popen(argv, cwd=run_spec["path"], env=env, stdin=streams[0], stdout=streams[1],
                                stderr=streams[2], start_new_session=True, close_fds=True)
    finally:
        for fd in streams:
            os.close(fd)


def supervise(job):
    job = private_directory(os.path.abspath(job), False)
    guard = open_file(os.path.join(job, "supervise.lock"), "w")
    try:
        fcntl.flock(guard, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print("Another supervisor already runs this job.", file=sys.stderr)
        return
    run_spec = read_json(os.path.join(job, "request.json"), None)
    if not isinstance(run_spec, dict):
        print("The run's request is unreadable.", file=sys.stderr)
        return
    child = None
    try:
        with locked(os.path.join(job, "status.lock")):
            record = status(job)
            if record.get("status") in TERMINAL:
                return
            if cancel_intent(job):
                record.update(status="cancelled", updatedAt=now())
                write_json(os.path.join(job, "status.json"), record)
                return
            child = launch_tool(job, run_spec)
            record.update(status="running", workerPid=os.getpid(), workerIdentity=process_identity(os.getpid()),
                          processPid=child.pid, processIdentity=process_identity(child.pid), updatedAt=now())
            write_json(os.path.join(job, "status.json"), record)
        started = time.monotonic()
        reason = None
        while child.poll() is None:
            reason = cancel_intent(job)
            if reason is None and time.monotonic() - started >= MAX_RUN_SECONDS:
                reason = "timeout"
            if reason is None and log_over_limit(job):
                reason = "output-limit"
            if reason is not None:
                terminate_group(child.pid)
                break
            time.sleep(WATCH_SECONDS)
        exit_code = child.wait()
        index_output(job, True)
        if reason is None:
            reason = cancel_intent(job) or ("output-limit" if log_over_limit(job) else None)
        final = "cancelled" if reason == "user" else ("failed" if reason or exit_code != 0 else "completed")
        update_status(job, status=final, exitCode=exit_code, error=FINAL_SENTENCES.get(reason))
    except BaseException as failure:
        if child is not None and child.poll() is None:
            with contextlib.suppress(OSError):
                os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        update_status(job, status="failed", error=(str(failure) or type(failure).__name__)[:2000])
        raise


# --- entry points ------------------------------------------------------------------------------

def main(request, source):
    try:
        if not isinstance(request, dict):
            raise WorkerError("REMOTE_INVALID_REQUEST", "Invalid remote workspace request.")
        operation = request.get("operation")
        if operation == "probe":
            data = probe(request)
        elif operation == "start":
            data = start(request, source)
        elif operation == "poll":
            data = poll(request)
        elif operation == "cancel":
            data = cancel(request)
        else:
            raise WorkerError("REMOTE_INVALID_REQUEST", "Unknown remote workspace operation.")
        envelope = {"ok": True, "data": data}
    except WorkerError as failure:
        envelope = {"ok": False, "code": failure.code, "error": failure.message}
    except Exception as failure:
        envelope = {"ok": False, "code": "REMOTE_WORKER_ERROR", "error": (str(failure) or type(failure).__name__)[:2000]}
    text = json.dumps(envelope, separators=(",", ":"), ensure_ascii=False) + "\n"
    sys.stdout.buffer.write(text.encode("utf-8", "replace"))
    sys.stdout.flush()


if __name__ == "__main__":
    if "BRIVET_REQUEST" in globals():
        main(globals()["BRIVET_REQUEST"], globals().get("BRIVET_WORKER_SOURCE", ""))
    elif len(sys.argv) == 3 and sys.argv[1] == "run":
        supervise(sys.argv[2])
