"""Exports the visible messages of one Codex conversation as JSON Lines.

Run by Python 3 with the script on standard input and the conversation's
session id as the first argument, on this computer or on an SSH host. It
only reads: Codex's databases are opened read-only and its app-server is
asked for reads only. Standard output carries the export; any failure is one
line on standard error and exit status 1.
"""

import json
import os
import queue
import shutil
import sqlite3
import subprocess
import sys
import threading
import time
import uuid
from pathlib import Path

OUTPUT_LIMIT = 8 * 1024 * 1024
ROLLOUT_RECORD_LIMIT = 4 * 1024 * 1024
ROLLOUT_SCAN_LIMIT = 512 * 1024 * 1024
APP_SERVER_LINE_LIMIT = 16 * 1024 * 1024
APP_SERVER_TOTAL_LIMIT = 64 * 1024 * 1024
HISTORY_PAGE_LIMIT = 256
APP_SERVER_BUDGET_SECONDS = 9.0

CODEX_APP_PATHS = (
    "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex",
    "/Applications/Codex.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex",
    "/Applications/Codex.app/Contents/Resources/codex",
)
ALLOWED_METHODS = ("initialize", "initialized", "thread/read", "thread/turns/list")
UNSUPPORTED_MARKERS = ("unsupported", "unknown method", "not supported")

EXPORT_TOO_LARGE = "The linked conversation exceeds the source export limit."
IDENTITY_MISMATCH = "The linked session identity does not match."


class Failure(Exception):
    """Ends the script with its message."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class NotSupported(Failure):
    """This Codex cannot give the history: the next one, or the rollout file, is tried."""


class ServerGone(NotSupported):
    """The app-server ended or stopped reading."""


def compact(value):
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    # A lone surrogate from the source cannot be written as UTF-8.
    return (text + "\n").encode("utf-8", errors="replace")


class Export:
    def __init__(self, session_id):
        self.session_id = session_id
        self.records = []
        self.size = 0

    def add(self, role, texts, phase, source):
        if not texts:
            return
        part_type = "input_text" if role == "user" else "output_text"
        payload = {
            "type": "message",
            "role": role,
            "content": [{"type": part_type, "text": text} for text in texts],
        }
        if phase is not None and phase != "":
            payload["phase"] = phase
        payload["source"] = source
        line = compact({"type": "response_item", "payload": payload})
        self.size += len(line)
        if self.size > OUTPUT_LIMIT:
            raise Failure(EXPORT_TOO_LARGE)
        self.records.append(line)

    def write(self, provenance):
        if not self.records:
            raise Failure("The linked session contains no readable conversation messages.")
        header = compact({"type": "session_meta", "payload": {"id": self.session_id, "brivetSource": provenance}})
        if len(header) + self.size > OUTPUT_LIMIT:
            raise Failure(EXPORT_TOO_LARGE)
        out = sys.stdout.buffer
        out.write(header)
        for line in self.records:
            out.write(line)
        out.flush()


def codex_executables():
    candidates = list(CODEX_APP_PATHS)
    found = shutil.which("codex")
    if found:
        candidates.append(found)
    seen = []
    for path in candidates:
        if path in seen:
            continue
        if os.path.isfile(path) and os.access(path, os.X_OK):
            seen.append(path)
    return seen


class AppServer:
    def __init__(self, executable, deadline):
        self.deadline = deadline
        self.counter = 0
        self.initialized = False
        self.inbox = queue.Queue()
        self.process = subprocess.Popen(
            [executable, "app-server", "--listen", "stdio://"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
        )
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        total = 0
        stream = self.process.stdout
        try:
            while True:
                line = stream.readline(APP_SERVER_LINE_LIMIT + 1)
                if not line:
                    self.inbox.put(ServerGone("The installed Codex app-server did not provide history access."))
                    return
                total += len(line)
                body = line[:-1] if line.endswith(b"\n") else line
                if len(body) > APP_SERVER_LINE_LIMIT or total > APP_SERVER_TOTAL_LIMIT:
                    self.inbox.put(Failure("The linked history exceeds the app-server response limit."))
                    return
                if not body.strip():
                    continue
                try:
                    value = json.loads(body)
                except ValueError:
                    self.inbox.put(Failure("Codex returned an invalid history response."))
                    return
                if isinstance(value, dict):
                    self.inbox.put(value)
        except (OSError, ValueError):
            self.inbox.put(ServerGone("The installed Codex app-server did not provide history access."))

    def _send(self, method, params, is_request):
        if method not in ALLOWED_METHODS:
            raise Failure("Unsupported source-reader operation.")
        self.counter += 1
        message = {"method": method, "params": params}
        if is_request:
            message["id"] = self.counter
        try:
            self.process.stdin.write(compact(message))
            self.process.stdin.flush()
        except (OSError, ValueError):
            raise ServerGone("The installed Codex app-server could not read history.")
        return self.counter

    def notify(self, method, params):
        self._send(method, params, False)

    def request(self, method, params):
        number = self._send(method, params, True)
        while True:
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise Failure("Reading the linked Codex session timed out.")
            try:
                item = self.inbox.get(timeout=left)
            except queue.Empty:
                raise Failure("Reading the linked Codex session timed out.")
            if isinstance(item, Failure):
                # Later requests must see the same end of output.
                self.inbox.put(item)
                raise item
            reply_id = item.get("id")
            if isinstance(reply_id, bool) or reply_id != number:
                continue
            if "error" in item:
                raise reply_error(item["error"])
            result = item.get("result")
            if not isinstance(result, dict):
                raise Failure("Codex returned an invalid history response.")
            return result

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        for stop in (None, self.process.terminate, self.process.kill):
            if stop is not None:
                try:
                    stop()
                except OSError:
                    pass
            try:
                self.process.wait(timeout=1.0 if stop == self.process.kill else 0.2)
                return
            except subprocess.TimeoutExpired:
                continue


def reply_error(error):
    code = error.get("code") if isinstance(error, dict) else None
    message = error.get("message") if isinstance(error, dict) else error
    message = message if isinstance(message, str) else json.dumps(message, ensure_ascii=False)
    lowered = message.lower()
    if (code == -32601 and not isinstance(code, bool)) or any(marker in lowered for marker in UNSUPPORTED_MARKERS):
        return NotSupported("The installed Codex version does not support paginated history.")
    return Failure("Codex could not read the linked session: " + message[:500])


def app_server_history(executable, session_id, deadline):
    server = AppServer(executable, deadline)
    try:
        return read_history(server, session_id)
    except ServerGone:
        if server.initialized:
            raise Failure("Codex stopped before the linked conversation was fully read.")
        raise
    finally:
        server.close()


def read_history(server, session_id):
    server.request(
        "initialize",
        {"clientInfo": {"name": "brivet_project_sources", "title": "Brivet project sources", "version": "1"}},
    )
    server.initialized = True
    server.notify("initialized", {})
    result = server.request("thread/read", {"threadId": session_id})
    thread = result.get("thread")
    thread = thread if isinstance(thread, dict) else {}
    if thread.get("id") != session_id:
        raise Failure(IDENTITY_MISMATCH)
    history_mode = thread.get("historyMode", result.get("historyMode"))
    provenance = {
        "kind": "codex-app-server",
        "path": thread.get("path"),
        "historyMode": history_mode,
        "complete": True,
    }

    export = Export(session_id)
    cursor = None
    seen_cursors = set()
    for _ in range(HISTORY_PAGE_LIMIT):
        params = {"threadId": session_id, "limit": 10, "sortDirection": "asc", "itemsView": "full"}
        if cursor is not None:
            params["cursor"] = cursor
        page = server.request("thread/turns/list", params)
        turns = page.get("data")
        if not isinstance(turns, list):
            raise Failure("Codex returned invalid conversation history.")
        for turn in turns:
            if not isinstance(turn, dict) or not isinstance(turn.get("items"), list):
                raise Failure("Codex omitted the linked conversation messages.")
            for item in turn["items"]:
                add_history_item(export, turn, item)
        cursor = page.get("nextCursor")
        if cursor is None:
            return export, provenance
        if not isinstance(cursor, str) or cursor == "" or cursor in seen_cursors:
            raise Failure("Codex returned an invalid history cursor.")
        seen_cursors.add(cursor)
    raise Failure("The linked conversation exceeds the history page limit.")


def add_history_item(export, turn, item):
    if not isinstance(item, dict):
        return
    source = {"kind": "codex-app-server", "turnId": turn.get("id"), "itemId": item.get("id")}
    kind = item.get("type")
    if kind == "userMessage":
        content = item.get("content")
        if not isinstance(content, list):
            raise Failure("Codex returned an invalid user message.")
        texts = [
            part["text"]
            for part in content
            if isinstance(part, dict) and part.get("type") == "text" and isinstance(part.get("text"), str)
        ]
        export.add("user", texts, None, source)
    elif kind == "agentMessage":
        phase = item.get("phase")
        text = item.get("text")
        if phase != "analysis" and isinstance(text, str):
            export.add("assistant", [text], phase, source)


def catalog_rollout_path(codex_home, session_id):
    catalog = codex_home / "state_5.sqlite"
    if not catalog.is_file():
        return None
    try:
        connection = sqlite3.connect(catalog.resolve().as_uri() + "?mode=ro", uri=True, timeout=1.0)
        try:
            row = connection.execute("SELECT rollout_path FROM threads WHERE id = ?", (session_id,)).fetchone()
        finally:
            connection.close()
    except (sqlite3.Error, OSError, ValueError):
        return None
    if row and isinstance(row[0], str) and row[0] and os.path.isfile(row[0]):
        return row[0]
    return None


def search_sessions(folders, session_id):
    suffix = session_id + ".jsonl"
    for folder in folders:
        for directory, subdirectories, names in os.walk(folder):
            subdirectories.sort()
            for name in sorted(names):
                if name.endswith(suffix) and os.path.isfile(os.path.join(directory, name)):
                    return os.path.join(directory, name)
    return None


def rollout_history(codex_home, session_id):
    folders = [codex_home / "sessions", codex_home / "archived_sessions"]
    found = catalog_rollout_path(codex_home, session_id) or search_sessions(folders, session_id)
    if not found:
        raise Failure("The linked session is not available on this host.")
    path = os.path.realpath(found)
    roots = [os.path.realpath(folder) for folder in folders]
    if not any(os.path.commonpath([root, path]) == root for root in roots):
        raise Failure("The session catalog points outside the CLI session directories.")
    if os.path.getsize(path) > ROLLOUT_SCAN_LIMIT:
        raise Failure("The linked session exceeds the source scan limit.")

    export = Export(session_id)
    header_seen = False
    scanned = 0
    number = 0
    with open(path, "rb") as stream:
        while True:
            line = stream.readline(ROLLOUT_RECORD_LIMIT + 1)
            if not line:
                break
            number += 1
            scanned += len(line)
            oversized = len(line) > ROLLOUT_RECORD_LIMIT and not line.endswith(b"\n")
            while oversized and not line.endswith(b"\n"):
                # The rest of an oversized line is skipped with it.
                line = stream.readline(ROLLOUT_RECORD_LIMIT + 1)
                if not line:
                    break
                scanned += len(line)
                if scanned > ROLLOUT_SCAN_LIMIT:
                    break
            if scanned > ROLLOUT_SCAN_LIMIT:
                raise Failure("The linked session exceeds the source scan limit.")
            if oversized:
                continue
            try:
                value = json.loads(line)
            except ValueError:
                continue
            if not isinstance(value, dict) or not isinstance(value.get("payload"), dict):
                continue
            payload = value["payload"]
            if value.get("type") == "session_meta":
                if payload.get("id") != session_id:
                    raise Failure(IDENTITY_MISMATCH)
                header_seen = True
            elif value.get("type") == "response_item":
                add_rollout_message(export, payload, {"kind": "codex-original-rollout", "path": path, "line": number})
    if not header_seen:
        raise Failure("The linked session header could not be verified.")
    provenance = {
        "kind": "codex-original-rollout",
        "path": path,
        "complete": False,
        "note": "Original rollout fallback; visible-history projection was unavailable.",
    }
    return export, provenance


def add_rollout_message(export, payload, source):
    role = payload.get("role")
    content = payload.get("content")
    if payload.get("type") != "message" or role not in ("user", "assistant"):
        return
    if payload.get("channel") == "analysis" or not isinstance(content, list):
        return
    texts = [
        part["text"]
        for part in content
        if isinstance(part, dict)
        and part.get("type") in ("input_text", "output_text", "text")
        and isinstance(part.get("text"), str)
    ]
    export.add(role, texts, payload.get("phase"), source)


def main(arguments):
    if not arguments:
        raise Failure("A session id is needed.")
    session_id = str(uuid.UUID(arguments[0]))
    codex_home_text = os.environ.get("CODEX_HOME")
    codex_home = Path(codex_home_text) if codex_home_text else Path.home() / ".codex"
    deadline = time.monotonic() + APP_SERVER_BUDGET_SECONDS

    for executable in codex_executables():
        try:
            export, provenance = app_server_history(executable, session_id, deadline)
        except NotSupported:
            continue
        except OSError:
            continue
        export.write(provenance)
        return
    export, provenance = rollout_history(codex_home, session_id)
    export.write(provenance)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Failure as failure:
        sys.stderr.write(failure.message + "\n")
        sys.exit(1)
    except Exception as error:  # anything unforeseen still ends in one line
        sys.stderr.write((str(error) or type(error).__name__).replace("\n", " ") + "\n")
        sys.exit(1)
