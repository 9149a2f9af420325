#!/usr/bin/env python3
"""Measures the deleted-record finder (brindle-salvage) on generated stores.

  carve_eval.py generate OUT [--seed N] [--per-category K] [--category NAME ...]
  carve_eval.py evaluate OUT [--salvage PATH] [--jobs J] [--show N] [--json FILE] [--baseline OLD.json]
  carve_eval.py run OUT ...        (generate, then evaluate)
  carve_eval.py categories
  carve_eval.py locate CASE [--table T] [--rowid R] [--text S]   (where a version's bytes lie)
  carve_eval.py reduce CASE --table T --rowid R [--salvage PATH]
                   (cuts CASE/script.sql to the lines a miss needs: CASE/reduced.sql)

Each generated case is a folder with:
  store.db [store.db-wal | store.db-journal]   the store as a phone would leave it
  script.sql   a sqlite3 shell script that builds the same files:
               cd EMPTY_FOLDER && sqlite3 work.db < script.sql
  truth.json   every version of every row ever written (table, rowid, values),
               whether it is live, and where its record bytes still lie.

A row version that is no longer live (deleted, the old side of an update, a
dropped table's rows, a superseded schema row) is "recoverable" when its
record bytes (header and body; for a row with overflow every chunk of it)
still occur in the main file, the log or the journal. "head" marks a version
whose first bytes were overwritten by a freeblock header but whose rest
survives: the finder must rebuild the lost header bytes from the schema.

The evaluator runs brindle-salvage on every case and sorts each printed
record: ok (matches a version that is not live, exactly or as a consistent
cut part), live (a live row reported as deleted), wrongtable, index (an index
entry taken for a row), garbled (a version but for one wrong value), phantom
(some values right, but no such record was written), noise (no value of it
was ever written), dup (a version already reported). Recall counts the
recoverable versions found exactly, per category and per trait (where the
bytes lie, overflow, alias, ...), so that a failure points at its cause.

Needs only Python 3 and the SQLite shared library (ctypes): the generator
drives the C interface itself, so reserved bytes and the rest are set the
same way an application would.
"""

import argparse
import base64
import ctypes
import ctypes.util
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import tempfile
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

# --------------------------------------------------------------------------
# SQLite through its C interface

SQLITE_OK, SQLITE_ROW, SQLITE_DONE = 0, 100, 101
SQLITE_OPEN_READWRITE, SQLITE_OPEN_CREATE = 0x2, 0x4
SQLITE_FCNTL_PERSIST_WAL, SQLITE_FCNTL_RESERVE_BYTES = 10, 38
T_INT, T_FLOAT, T_TEXT, T_BLOB, T_NULL = 1, 2, 3, 4, 5

_lib = None


def lib():
    global _lib
    if _lib is None:
        name = ctypes.util.find_library("sqlite3") or "libsqlite3.so.0"
        L = ctypes.CDLL(name)
        vp, cp, i, i64 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int64
        L.sqlite3_open_v2.argtypes = [cp, ctypes.POINTER(vp), i, cp]
        L.sqlite3_close_v2.argtypes = [vp]
        L.sqlite3_errmsg.argtypes = [vp]
        L.sqlite3_errmsg.restype = cp
        L.sqlite3_exec.argtypes = [vp, cp, vp, vp, ctypes.POINTER(cp)]
        L.sqlite3_prepare_v2.argtypes = [vp, cp, i, ctypes.POINTER(vp), ctypes.POINTER(cp)]
        L.sqlite3_step.argtypes = [vp]
        L.sqlite3_finalize.argtypes = [vp]
        L.sqlite3_column_count.argtypes = [vp]
        L.sqlite3_column_type.argtypes = [vp, i]
        L.sqlite3_column_int64.argtypes = [vp, i]
        L.sqlite3_column_int64.restype = i64
        L.sqlite3_column_double.argtypes = [vp, i]
        L.sqlite3_column_double.restype = ctypes.c_double
        L.sqlite3_column_blob.argtypes = [vp, i]
        L.sqlite3_column_blob.restype = vp
        L.sqlite3_column_text.argtypes = [vp, i]
        L.sqlite3_column_text.restype = vp
        L.sqlite3_column_bytes.argtypes = [vp, i]
        L.sqlite3_file_control.argtypes = [vp, cp, i, vp]
        L.sqlite3_last_insert_rowid.argtypes = [vp]
        L.sqlite3_last_insert_rowid.restype = i64
        L.sqlite3_free.argtypes = [vp]
        _lib = L
    return _lib


class SqlError(Exception):
    pass


class Db:
    def __init__(self, path):
        L = lib()
        self.h = ctypes.c_void_p()
        rc = L.sqlite3_open_v2(path.encode(), ctypes.byref(self.h),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, None)
        if rc != SQLITE_OK:
            raise SqlError("open %s: %d" % (path, rc))

    def file_control(self, op, value):
        v = ctypes.c_int(value)
        rc = lib().sqlite3_file_control(self.h, b"main", op, ctypes.cast(ctypes.byref(v), ctypes.c_void_p))
        if rc != SQLITE_OK:
            raise SqlError("file_control %d: %d" % (op, rc))
        return v.value

    def execute(self, sql):
        err = ctypes.c_char_p()
        rc = lib().sqlite3_exec(self.h, sql.encode(), None, None, ctypes.byref(err))
        if rc != SQLITE_OK:
            msg = err.value.decode(errors="replace") if err.value else str(rc)
            raise SqlError("%s: %s" % (msg, sql[:300]))

    def query(self, sql):
        """Rows of one statement; each value a (type, python value) pair."""
        L = lib()
        st = ctypes.c_void_p()
        raw = sql.encode()
        rc = L.sqlite3_prepare_v2(self.h, raw, len(raw), ctypes.byref(st), None)
        if rc != SQLITE_OK:
            raise SqlError("%s: %s" % (L.sqlite3_errmsg(self.h).decode(errors="replace"), sql[:300]))
        rows = []
        try:
            while True:
                rc = L.sqlite3_step(st)
                if rc == SQLITE_DONE:
                    break
                if rc != SQLITE_ROW:
                    raise SqlError("step %d: %s" % (rc, sql[:300]))
                row = []
                for c in range(L.sqlite3_column_count(st)):
                    t = L.sqlite3_column_type(st, c)
                    if t == T_INT:
                        row.append((T_INT, L.sqlite3_column_int64(st, c)))
                    elif t == T_FLOAT:
                        row.append((T_FLOAT, L.sqlite3_column_double(st, c)))
                    elif t == T_TEXT:
                        p = L.sqlite3_column_text(st, c)
                        n = L.sqlite3_column_bytes(st, c)
                        row.append((T_TEXT, ctypes.string_at(p, n).decode("utf-8", "surrogatepass") if n else ""))
                    elif t == T_BLOB:
                        p = L.sqlite3_column_blob(st, c)
                        n = L.sqlite3_column_bytes(st, c)
                        row.append((T_BLOB, ctypes.string_at(p, n) if n else b""))
                    else:
                        row.append((T_NULL, None))
                rows.append(row)
        finally:
            L.sqlite3_finalize(st)
        return rows

    def last_rowid(self):
        return lib().sqlite3_last_insert_rowid(self.h)

    def close(self):
        if self.h:
            lib().sqlite3_close_v2(self.h)
            self.h = None


# --------------------------------------------------------------------------
# The record format, to tell where a version's bytes still lie

def varint(v):
    v &= (1 << 64) - 1
    if v <= 0x7f:
        return bytes([v])
    if v > 0x00ffffffffffffff:
        out = [v & 0xff]
        v >>= 8
        for _ in range(8):
            out.append((v & 0x7f) | 0x80)
            v >>= 7
        return bytes(reversed(out))
    out = []
    while v:
        out.append(v & 0x7f)
        v >>= 7
    out = [b | 0x80 for b in out]
    out[0] &= 0x7f
    return bytes(reversed(out))


def int_serial(v):
    if v == 0:
        return 8, b""
    if v == 1:
        return 9, b""
    for st, n in ((1, 1), (2, 2), (3, 3), (4, 4), (5, 6), (6, 8)):
        lim = 1 << (8 * n - 1)
        if -lim <= v < lim:
            return st, (v & ((1 << (8 * n)) - 1)).to_bytes(n, "big")
    raise ValueError(v)


AFF_TEXT, AFF_NUMERIC, AFF_INTEGER, AFF_REAL, AFF_BLOB = "text", "numeric", "integer", "real", "blob"


def affinity(decl):
    d = decl.upper()
    if "INT" in d:
        return AFF_INTEGER
    if "CHAR" in d or "CLOB" in d or "TEXT" in d:
        return AFF_TEXT
    if "BLOB" in d or d == "":
        return AFF_BLOB
    if "REAL" in d or "FLOA" in d or "DOUB" in d:
        return AFF_REAL
    return AFF_NUMERIC


ENCODINGS = {"UTF-8": "utf-8", "UTF-16le": "utf-16-le", "UTF-16be": "utf-16-be"}


def encode_record(typed, affs, alias, enc):
    types, body = [], []
    for i, (t, v) in enumerate(typed):
        if i == alias or t == T_NULL:
            types.append(0)
            continue
        if t == T_INT:
            st, b = int_serial(v)
        elif t == T_FLOAT:
            # A REAL column keeps an integral value as an integer, unless that
            # would take eight bytes.
            if affs[i] == AFF_REAL and v == math.floor(v) and -2.0 ** 47 <= v < 2.0 ** 47:
                st, b = int_serial(int(v))
            else:
                st, b = 7, struct.pack(">d", v)
        elif t == T_TEXT:
            b = v.encode(ENCODINGS[enc], "surrogatepass")
            st = 13 + 2 * len(b)
        else:
            b = v
            st = 12 + 2 * len(b)
        types.append(st)
        body.append(b)
    head = b"".join(varint(s) for s in types)
    n = len(head) + 1
    if n > 127:
        n = len(head) + len(varint(len(head) + 2))
    return varint(n) + head + b"".join(body)


def payload_chunks(record, usable):
    """The record as SQLite lays it out: the part kept in the cell, then one
    chunk per overflow page."""
    p = len(record)
    x = usable - 35
    if p <= x:
        return [record]
    m = ((usable - 12) * 32 // 255) - 23
    k = m + ((p - m) % (usable - 4))
    local = k if k <= x else m
    chunks = [record[:local]]
    i = local
    while i < p:
        chunks.append(record[i:i + usable - 4])
        i += usable - 4
    return chunks


# --------------------------------------------------------------------------
# Names, types and values

PLAIN_NAMES = ["message", "handle", "chat", "item", "note", "entry", "contact", "visit", "record",
               "attachment", "event", "account", "media", "thread", "call", "person", "place"]
ODD_NAMES = ["my table", "order", "select", "group", "table", "Index", "where", 'quote"d', "o'brien",
             "[bracket]", "`tick`", "таблица", "表格", "données", "emoji😀", "tab\tname", " lead space",
             "trailing ", "a.b", "x-y", "123start", "sqlitelike", "MiXeD CaSe", "semi;colon", "ÆØÅ",
             "null", "primary", "key", "default", "values"]
PLAIN_COLS = ["name", "text", "date", "guid", "flags", "value", "kind", "size", "title", "body", "url",
              "count", "data", "state", "owner", "service", "version", "uuid", "hash", "extra"]
ODD_COLS = ["first name", "from", "to", "select", 'say "hi"', "it's", "日期", "größe", "😀", "desc",
            "order by", "[x]", "`y`", "null", "limit", "col.dot", "tab\tcol", "key", "check",
            "ROWID_", "Value", "unique", "notnull", "ASC", "collate"]
DECL_TYPES = ["", "INTEGER", "INT", "TEXT", "VARCHAR(255)", "BLOB", "REAL", "DOUBLE", "FLOAT", "NUMERIC",
              "DECIMAL(10,5)", "BOOLEAN", "DATE", "DATETIME", "TIMESTAMP", "CHARACTER(20)",
              "NVARCHAR(100)", "CLOB", "BIGINT", "UNSIGNED BIG INT", "INT8", "STRING", "JSON", "UUID",
              "DOUBLE PRECISION", "TINYINT", "MEDIUMINT", "NCHAR(55)", "VARYING CHARACTER(255)"]


def qid(name):
    return '"' + name.replace('"', '""') + '"'


def sql_literal(t, v):
    if t == T_NULL:
        return "NULL"
    if t == T_INT:
        return str(v)
    if t == T_FLOAT:
        r = repr(v)
        if "e" not in r and "." not in r and "n" not in r:
            r += ".0"
        return r
    if t == T_TEXT:
        return "'" + v.replace("'", "''") + "'"
    return "X'" + v.hex() + "'"


WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet",
         "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo", "sierra", "tango",
         "héllo", "naïve", "日本語", "中文", "Ελληνικά", "русский", "emoji😀", "🎉party", "עברית", "العربية"]


class Values:
    """Random values whose records are unlikely to occur by chance elsewhere."""

    def __init__(self, rng, extremes=False):
        self.rng = rng
        self.n = 0
        self.extremes = extremes

    EXTREME = [(T_INT, -(1 << 63)), (T_INT, (1 << 63) - 1), (T_FLOAT, 1e-300), (T_FLOAT, 1e300),
               (T_FLOAT, 1.7976931348623157e308), (T_FLOAT, 5e-324), (T_FLOAT, -2.2250738585072014e-308),
               (T_FLOAT, -0.0), (T_TEXT, ""), (T_BLOB, b""), (T_TEXT, "\x01\x02 control"), (T_TEXT, "tab\there"),
               (T_BLOB, b"\x00" * 16), (T_BLOB, b"\xff" * 9), (T_TEXT, "\u200b\ufeff zero width"),
               (T_TEXT, "a" * 300), (T_INT, 1 << 47), (T_INT, -(1 << 47) - 1), (T_FLOAT, 2.0 ** 53)]

    def integer(self):
        r = self.rng.random()
        if r < 0.15:
            return self.rng.randint(0, 9)
        if r < 0.35:
            return self.rng.randint(-128, 127)
        if r < 0.55:
            return self.rng.randint(-32768, 32767)
        if r < 0.7:
            return self.rng.randint(-(1 << 23), (1 << 23) - 1)
        if r < 0.82:
            return self.rng.randint(-(1 << 31), (1 << 31) - 1)
        if r < 0.92:
            return self.rng.randint(-(1 << 47), (1 << 47) - 1)
        return self.rng.randint(-(1 << 63), (1 << 63) - 1)

    def real(self):
        r = self.rng.random()
        if r < 0.2:
            return float(self.rng.randint(-1000, 1000))
        if r < 0.3:
            return self.rng.choice([0.5, -0.25, 3.141592653589793, 6e23, 1e-9, 99.99])
        if r < 0.5:  # seconds since 2001, as phones keep dates
            return self.rng.uniform(1e8, 8e8)
        if r < 0.6:
            return round(self.rng.uniform(-180, 180), 6)
        return self.rng.uniform(-1e9, 1e9)

    def text(self, longest=60):
        self.n += 1
        r = self.rng.random()
        if r < 0.04:
            return ""
        words = [self.rng.choice(WORDS) for _ in range(self.rng.randint(1, 4))]
        s = " ".join(words) + " #%d" % self.n
        if longest > 60:
            while len(s) < longest:
                s += " " + self.rng.choice(WORDS) + str(self.rng.randint(0, 99999))
            s = s[:longest]
        elif self.rng.random() < 0.3:
            s += " " + "".join(self.rng.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in
                               range(self.rng.randint(0, longest)))
        return s

    def blob(self, longest=48):
        self.n += 1
        n = self.rng.randint(0, longest)
        return struct.pack(">I", self.n) + bytes(self.rng.getrandbits(8) for _ in range(n))

    def for_affinity(self, aff, big=0):
        """A (type, value) pair: mostly what the column's type suggests."""
        r = self.rng.random()
        if r < 0.08:
            return (T_NULL, None)
        if self.extremes and r < 0.3:
            v = self.rng.choice(self.EXTREME)
            return (T_TEXT, v[1] + " #%d" % self.n) if v[0] == T_TEXT and len(v[1]) < 100 else v
        if big:
            return (T_TEXT, self.text(big)) if self.rng.random() < 0.6 else (T_BLOB, self.blob(big))
        if r < 0.14:  # any type in any column, as SQLite allows
            aff = self.rng.choice([AFF_TEXT, AFF_INTEGER, AFF_REAL, AFF_BLOB])
        if aff == AFF_INTEGER:
            return (T_INT, self.integer())
        if aff == AFF_REAL:
            return (T_FLOAT, self.real())
        if aff == AFF_TEXT:
            return (T_TEXT, self.text())
        if aff == AFF_NUMERIC:
            return self.rng.choice([(T_INT, self.integer()), (T_FLOAT, self.real()), (T_TEXT, self.text())])
        return self.rng.choice([(T_INT, self.integer()), (T_TEXT, self.text()), (T_BLOB, self.blob()),
                                (T_FLOAT, self.real())])


def json_value(t, v):
    if t == T_BLOB:
        return {"base64": base64.b64encode(v).decode()}
    return v


# --------------------------------------------------------------------------
# A case: one store built step by step, every row version kept

class Col:
    def __init__(self, name, decl, default=None):
        self.name, self.decl, self.default = name, decl, default
        self.aff = affinity(decl)


class Tab:
    def __init__(self, name, cols, alias=-1, without_rowid=False, autoinc=False):
        self.name, self.cols, self.alias = name, cols, alias
        self.without_rowid, self.autoinc = without_rowid, autoinc
        self.dropped = False
        self.indexes = []  # lists of column positions
        self.rowid_name = "rowid"
        names = {c.name.lower() for c in cols}
        for n in ("rowid", "oid", "_rowid_"):
            if n not in names:
                self.rowid_name = n
                break

    def col_list(self):
        return ", ".join(qid(c.name) for c in self.cols)


class Case:
    def __init__(self, cid, category, seed, folder):
        self.cid, self.category, self.seed, self.folder = cid, category, seed, folder
        self.rng = random.Random(seed)
        self.vals = Values(self.rng)
        self.cfg = {"page_size": 4096, "reserve": 0, "encoding": "UTF-8", "auto_vacuum": "none",
                    "journal": "delete", "secure_delete": 0, "cache_size": 2000}
        self.tables = []
        self.script = []
        self.versions = {}  # (table, rowid, json values) -> info
        self.order = 0
        self.kind = "delete"  # what the current mutation does to old versions
        self.db = None
        self.live = None
        self.uncommitted = set()
        self.in_txn = False
        self.txn_versions = []
        self.snapshot_taken = False
        self.notes = []
        self.record_cols = {}  # (table, rowid) -> columns in its record (fewer after ADD COLUMN)

    # ---- running statements
    def sql(self, text):
        self.script.append(text if text.rstrip().endswith(";") else text + ";")
        self.db.execute(text)

    def shell(self, command):
        self.script.append(".shell " + command)
        subprocess.run(command, shell=True, cwd=self.workdir, check=True)

    def begin(self):
        self.sql("BEGIN")
        self.in_txn = True

    def commit(self):
        self.sql("COMMIT")
        self.in_txn = False
        self.track_internal()

    def open(self):
        # The store is built in memory-backed space when there is some:
        # the syncs of thousands of commits cost nothing there.
        shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
        self.workdir = tempfile.mkdtemp(prefix="carve-eval-", dir=shm)
        self.db = Db(os.path.join(self.workdir, "work.db"))
        c = self.cfg
        if c["reserve"]:
            self.script.append(".filectrl reserve_bytes %d" % c["reserve"])
            self.db.file_control(SQLITE_FCNTL_RESERVE_BYTES, c["reserve"])
        self.sql("PRAGMA page_size=%d" % c["page_size"])
        self.sql("PRAGMA encoding='%s'" % c["encoding"])
        self.sql("PRAGMA auto_vacuum=%s" % c["auto_vacuum"].upper())
        self.sql("PRAGMA secure_delete=%d" % c["secure_delete"])
        self.sql("PRAGMA cache_size=%d" % c["cache_size"])
        if c.get("synchronous"):
            self.sql("PRAGMA synchronous=%s" % c["synchronous"])
        if c["journal"].startswith("wal"):
            self.sql("PRAGMA journal_mode=WAL")
            self.sql("PRAGMA wal_autocheckpoint=0")
        elif c["journal"] == "persist":
            self.sql("PRAGMA journal_mode=PERSIST")

    # ---- schema
    def new_name(self, pool, used):
        for _ in range(100):
            n = self.rng.choice(pool)
            if n.lower() not in used:
                used.add(n.lower())
                return n
        n = "%s_%d" % (self.rng.choice(pool), len(used))
        used.add(n.lower())
        return n

    def make_table(self, odd=0.0, ncols=None, alias=None, without_rowid=False, types=None, autoinc=None,
                   decls=None):
        used = {t.name.lower() for t in self.tables}
        pool = ODD_NAMES if self.rng.random() < odd else PLAIN_NAMES
        name = self.new_name(pool, used)
        ncols = ncols or self.rng.choice([1, 2, 3, 3, 4, 5, 6, 8, 10, 14])
        colnames = set()
        cols = []
        for k in range(ncols):
            cpool = ODD_COLS if self.rng.random() < odd else PLAIN_COLS
            decl = decls[k] if decls else self.rng.choice(types or DECL_TYPES)
            cols.append(Col(self.new_name(cpool, colnames), decl))
        if alias is None:
            alias = self.rng.random() < 0.5
        alias_idx = -1
        if alias and not without_rowid:
            alias_idx = 0 if decls or self.rng.random() >= 0.3 else self.rng.randrange(ncols)
            cols[alias_idx] = Col(self.new_name(["id", "ROWID", "Z_PK", "_id", "key id"], colnames), "INTEGER")
        if autoinc is None:
            autoinc = alias_idx >= 0 and self.rng.random() < 0.3
        t = Tab(name, cols, alias_idx, without_rowid, autoinc and alias_idx >= 0)
        parts = []
        for i, c in enumerate(cols):
            p = qid(c.name) + (" " + c.decl if c.decl else "")
            if i == alias_idx:
                p += " PRIMARY KEY" + (" AUTOINCREMENT" if t.autoinc else "")
            parts.append(p)
        if without_rowid:
            parts.append("PRIMARY KEY(%s)" % qid(cols[0].name))
        sql = "CREATE TABLE %s (%s)%s" % (qid(name), ", ".join(parts), " WITHOUT ROWID" if without_rowid else "")
        self.sql(sql)
        self.tables.append(t)
        self.track_internal()
        return t

    def make_index(self, t, unique=False):
        n = min(len(t.cols), self.rng.randint(1, 2))
        pos = self.rng.sample(range(len(t.cols)), n)
        t.indexes.append(pos)
        name = "idx_%d_%s" % (len(t.indexes), t.name)
        self.sql("CREATE %sINDEX %s ON %s(%s)" % ("UNIQUE " if unique else "", qid(name), qid(t.name),
                                                  ", ".join(qid(t.cols[p].name) for p in pos)))
        self.track_internal()

    # ---- rows
    def row_values(self, t, big=0, bigcols=1):
        vals = []
        bigpos = set(self.rng.sample(range(len(t.cols)), min(bigcols, len(t.cols)))) if big else set()
        for i, c in enumerate(t.cols):
            if i == t.alias:
                vals.append((T_NULL, None))
            elif t.without_rowid and i == 0:
                self.vals.n += 1
                vals.append((T_TEXT, "key %d %s" % (self.vals.n, self.rng.choice(WORDS))))
            else:
                vals.append(self.vals.for_affinity(c.aff, big if i in bigpos else 0))
        return vals

    def read_row(self, t, rowid):
        rows = self.db.query("SELECT %s, %s FROM %s WHERE %s=%d" % (t.rowid_name, t.col_list(), qid(t.name),
                                                                   t.rowid_name, rowid))
        return rows[0] if rows else None

    def add_version(self, table, rowid, typed, affs, alias):
        key = (table, rowid, json.dumps([json_value(*x) for x in typed], ensure_ascii=False))
        if key not in self.versions:
            self.order += 1
            self.versions[key] = {"typed": typed, "affs": affs, "alias": alias, "order": self.order,
                                  "kind": self.kind}
            if self.in_txn:
                self.txn_versions.append(key)
        return key

    def track_row(self, t, rowid):
        row = self.read_row(t, rowid)
        if row is not None:
            self.record_cols[(t.name, row[0][1])] = len(t.cols)
            self.add_version(t.name, row[0][1], row[1:], [c.aff for c in t.cols], t.alias)

    def track_internal(self):
        for r in self.db.query("SELECT rowid, type, name, tbl_name, rootpage, sql FROM sqlite_master"):
            self.add_version("sqlite_master", r[0][1], r[1:], [AFF_TEXT, AFF_TEXT, AFF_TEXT, AFF_INTEGER, AFF_TEXT], -1)
        if any(t.autoinc for t in self.tables):
            for r in self.db.query("SELECT rowid, name, seq FROM sqlite_sequence"):
                self.add_version("sqlite_sequence", r[0][1], r[1:], [AFF_BLOB, AFF_BLOB], -1)

    def insert(self, t, n=1, big=0, bigcols=1):
        ids = []
        for _ in range(n):
            vals = self.row_values(t, big, bigcols)
            cols = [c for i, c in enumerate(t.cols) if i != t.alias]
            lits = [sql_literal(*v) for i, v in enumerate(vals) if i != t.alias]
            if cols:
                self.sql("INSERT INTO %s(%s) VALUES(%s)" % (qid(t.name), ", ".join(qid(c.name) for c in cols),
                                                            ", ".join(lits)))
            else:
                self.sql("INSERT INTO %s DEFAULT VALUES" % qid(t.name))
            if t.without_rowid:
                continue
            rid = self.db.last_rowid()
            ids.append(rid)
            self.track_row(t, rid)
        if t.autoinc and not self.in_txn:
            self.track_internal()
        return ids

    def rowids(self, t):
        return [r[0][1] for r in self.db.query("SELECT %s FROM %s ORDER BY 1" % (t.rowid_name, qid(t.name)))]

    def delete(self, t, ids):
        ids = list(ids)
        for i in range(0, len(ids), 200):
            part = ids[i:i + 200]
            self.sql("DELETE FROM %s WHERE %s IN (%s)" % (qid(t.name), t.rowid_name, ",".join(map(str, part))))

    def update(self, t, ids, grow=None):
        """New values for some columns of each row (never the key)."""
        self.kind = "update"
        for rid in ids:
            choices = [i for i in range(len(t.cols)) if i != t.alias]
            if not choices:
                continue
            picked = self.rng.sample(choices, self.rng.randint(1, len(choices)))
            sets = []
            for i in picked:
                if grow == "same":
                    v = self.vals.for_affinity(t.cols[i].aff)
                elif grow == "big":
                    v = (T_TEXT, self.vals.text(self.rng.randint(100, 3000)))
                elif grow == "small":
                    v = self.rng.choice([(T_NULL, None), (T_INT, self.rng.randint(0, 9)), (T_TEXT, "")])
                else:
                    v = self.vals.for_affinity(t.cols[i].aff)
                sets.append("%s=%s" % (qid(t.cols[i].name), sql_literal(*v)))
            self.sql("UPDATE %s SET %s WHERE %s=%d" % (qid(t.name), ", ".join(sets), t.rowid_name, rid))
            self.track_row(t, rid)
        self.kind = "delete"

    def drop(self, t):
        self.kind = "drop"
        self.sql("DROP TABLE %s" % qid(t.name))
        t.dropped = True
        self.track_internal()
        self.kind = "delete"

    def populate(self, t, n, txn_rows=None, big=0, big_share=0.0):
        txn_rows = txn_rows or self.rng.choice([1, 5, 20, 100, 1000])
        done = 0
        while done < n:
            k = min(txn_rows, n - done)
            self.begin()
            for _ in range(k):
                if big and self.rng.random() < big_share:
                    self.insert(t, 1, big=self.rng.randint(big // 4, big))
                else:
                    self.insert(t, 1)
            self.commit()
            done += k

    # ---- the store as it is handed over
    def snapshot(self, hot=False):
        """Copies the store (and its log or journal) while the connection
        holds it, and takes the live rows as a reader of the copy sees them."""
        names = ["work.db"]
        if self.cfg["journal"].startswith("wal") and os.path.exists(os.path.join(self.workdir, "work.db-wal")):
            names.append("work.db-wal")
        if (self.cfg["journal"] in ("persist", "hot")) and os.path.exists(
                os.path.join(self.workdir, "work.db-journal")):
            names.append("work.db-journal")
        cmd = " && ".join("cp %s %s" % (n, n.replace("work.db", "store.db")) for n in names)
        if hot:
            self.live = self.committed_live
        else:
            self.live = self.read_live()
        self.shell(cmd)
        self.snapshot_taken = True

    def read_live(self):
        live = set()
        for t in self.tables:
            if t.dropped or t.without_rowid:
                continue
            for r in self.db.query("SELECT %s, %s FROM %s" % (t.rowid_name, t.col_list(), qid(t.name))):
                n = self.record_cols.get((t.name, r[0][1]), len(t.cols))
                live.add(self.add_version(t.name, r[0][1], r[1:1 + n], [c.aff for c in t.cols][:n], t.alias))
        for r in self.db.query("SELECT rowid, type, name, tbl_name, rootpage, sql FROM sqlite_master"):
            live.add(self.add_version("sqlite_master", r[0][1], r[1:],
                                      [AFF_TEXT, AFF_TEXT, AFF_TEXT, AFF_INTEGER, AFF_TEXT], -1))
        if any(t.autoinc for t in self.tables):
            for r in self.db.query("SELECT rowid, name, seq FROM sqlite_sequence"):
                live.add(self.add_version("sqlite_sequence", r[0][1], r[1:], [AFF_BLOB, AFF_BLOB], -1))
        return live

    def begin_hot(self):
        """Starts the transaction that will be caught open: what it writes
        never committed; a reader rolls the journal back."""
        self.committed_live = self.read_live()
        self.txn_versions = []
        self.begin()

    # ---- the files' bytes and the truth
    def finish(self):
        if not self.snapshot_taken:
            self.snapshot()
        if self.in_txn:
            self.sql("ROLLBACK")
            self.in_txn = False
        self.db.close()
        for n in os.listdir(self.workdir):
            if n.startswith("store.db"):
                shutil.move(os.path.join(self.workdir, n), os.path.join(self.folder, n))
        shutil.rmtree(self.workdir, ignore_errors=True)
        with open(os.path.join(self.folder, "script.sql"), "w", encoding="utf-8") as f:
            f.write("-- case %s (%s), seed %d: cd EMPTY_FOLDER && sqlite3 work.db < script.sql\n" %
                    (self.cid, self.category, self.seed))
            f.write("-- leaves store.db%s beside work.db\n" % (
                "" if self.cfg["journal"] == "delete" else " and its log or journal"))
            f.write("\n".join(self.script) + "\n")
        files = {}
        for role, suffix in (("main", ""), ("wal", "-wal"), ("journal", "-journal")):
            p = os.path.join(self.folder, "store.db" + suffix)
            if os.path.exists(p):
                with open(p, "rb") as f:
                    files[role] = f.read()
        usable = self.cfg["page_size"] - self.cfg["reserve"]
        uncommitted = set(self.txn_versions) if self.cfg["journal"] == "hot" else set()
        ordered = sorted(self.versions.items(), key=lambda kv: kv[1]["order"])
        records = [encode_record(i["typed"], i["affs"], i["alias"], self.cfg["encoding"]) for _, i in ordered]
        sharing = {}
        for rec in records:
            sharing[rec] = sharing.get(rec, 0) + 1
        out = []
        selfcheck = [0, 0]
        ps = self.cfg["page_size"]
        freelist = freelist_pages(files["main"], ps)
        for (key, info), rec in zip(ordered, records):
            table, rowid, _ = key
            chunks = payload_chunks(rec, usable)
            state = "live" if key in self.live else ("uncommitted" if key in uncommitted else "old")
            where = [r for r, data in files.items() if chunks[0] in data]
            rest = all(any(c in data for data in files.values()) for c in chunks[1:])
            survival = "intact" if where and rest else None
            if survival is None and rest:
                prefix = varint(len(rec)) + varint(rowid)
                lost = 4 - len(prefix)
                if 0 < lost < len(chunks[0]):
                    where = [r for r, data in files.items() if chunks[0][lost:] in data]
                    if where:
                        survival = "head"
            if state == "live" and len(chunks) == 1 and table != "sqlite_sequence":
                selfcheck[0] += 1
                if survival != "intact":
                    selfcheck[1] += 1
            # Bytes that another version shares (the same values under another
            # rowid) do not tell which of them survives; a few bytes may lie
            # anywhere by chance, so a short record counts only with its cell.
            if survival and sharing[rec] > 1:
                survival = "shared"
            if survival and len(rec) < 12:
                cell = varint(len(rec)) + varint(rowid) + rec
                survival = "intact" if any(cell in data for data in files.values()) else "tiny"
            if all(x[0] == T_NULL for i, x in enumerate(info["typed"]) if i != info["alias"]):
                survival = "empty"
            elif len(rec) - rec[0] < 4 and survival:
                survival = "tiny"  # a few bytes of values: not told from noise
            place = ("", "")
            if state == "old" and survival in ("intact", "head"):
                piece = chunks[0] if survival == "intact" else chunks[0][4 - len(varint(len(rec)) + varint(rowid)):]
                for role in ("main", "wal", "journal"):
                    if role in files and piece in files[role]:
                        place = place_of(role, files[role], files[role].find(piece), ps, usable, freelist)
                        break
            tab = next((t for t in self.tables if t.name == table), None)
            out.append({"table": table, "rowid": rowid, "values": [json_value(*x) for x in info["typed"]],
                        "state": state, "kind": info["kind"], "survival": survival, "where": where,
                        "overflow": len(chunks) > 1, "bytes": len(rec), "internal": table.startswith("sqlite_"),
                        "place": place[0], "place_detail": place[1],
                        "alias": info["alias"] >= 0, "dropped": bool(tab and tab.dropped)})
        tables = [{"name": t.name, "columns": [c.name for c in t.cols], "alias": t.alias,
                   "affinity": [c.aff for c in t.cols], "without_rowid": t.without_rowid,
                   "dropped": t.dropped, "indexes": t.indexes,
                   "defaults": [c.default for c in t.cols]} for t in self.tables]
        truth = {"case": self.cid, "category": self.category, "seed": self.seed, "config": self.cfg,
                 "tables": tables, "versions": out, "selfcheck": {"live": selfcheck[0], "unfound": selfcheck[1]},
                 "notes": self.notes}
        with open(os.path.join(self.folder, "truth.json"), "w", encoding="utf-8") as f:
            json.dump(truth, f, ensure_ascii=False)
        return truth


# --------------------------------------------------------------------------
# Categories: each builds one kind of case, the rest of the store random

def rand_tables(c, k=None, **kw):
    return [c.make_table(**kw) for _ in range(k or c.rng.randint(1, 3))]


def scattered(c, ids, share):
    return [i for i in ids if c.rng.random() < share]


def delete_in_txns(c, t, ids, per_txn=None):
    per_txn = per_txn or c.rng.choice([1, 1, 3, 10, 1000])
    for i in range(0, len(ids), per_txn):
        c.begin()
        c.delete(t, ids[i:i + per_txn])
        c.commit()


def cat_delete_single(c):
    for t in rand_tables(c):
        c.populate(t, c.rng.randint(20, 300))
        ids = c.rowids(t)
        delete_in_txns(c, t, c.rng.sample(ids, max(1, len(ids) // 10)), 1)


def cat_delete_runs(c):
    for t in rand_tables(c):
        c.populate(t, c.rng.randint(50, 400))
        ids = c.rowids(t)
        for _ in range(c.rng.randint(1, 4)):
            a = c.rng.randrange(len(ids))
            run = ids[a:a + c.rng.randint(2, 25)]
            ids = [i for i in ids if i not in run]
            delete_in_txns(c, t, run)


def cat_delete_pages(c):
    for t in rand_tables(c):
        c.populate(t, c.rng.randint(300, 1500))
        ids = c.rowids(t)
        a = c.rng.randrange(len(ids) // 3)
        delete_in_txns(c, t, ids[a:a + c.rng.randint(len(ids) // 4, len(ids) // 2)], 100000)


def cat_delete_all(c):
    ts = rand_tables(c)
    for t in ts:
        c.populate(t, c.rng.randint(20, 600))
    t = c.rng.choice(ts)
    c.begin()
    c.sql("DELETE FROM %s" % qid(t.name))
    c.commit()


def cat_drop_table(c):
    ts = rand_tables(c, c.rng.randint(2, 4))
    for t in ts:
        c.populate(t, c.rng.randint(10, 500))
        if c.rng.random() < 0.3:
            c.make_index(t)
    for t in c.rng.sample(ts, c.rng.randint(1, len(ts) - 1)):
        c.drop(t)


def cat_update(c):
    for t in rand_tables(c):
        c.populate(t, c.rng.randint(20, 300))
        ids = c.rowids(t)
        c.begin()
        c.update(t, scattered(c, ids, 0.2), c.rng.choice([None, "same", "big", "small"]))
        c.commit()


def cat_reuse(c):
    for t in rand_tables(c):
        c.populate(t, c.rng.randint(50, 400))
        ids = c.rowids(t)
        delete_in_txns(c, t, scattered(c, ids, 0.3))
        c.populate(t, c.rng.randint(5, 100))


def cat_overflow(c):
    for t in rand_tables(c):
        big = c.rng.choice([c.cfg["page_size"] // 2, c.cfg["page_size"] * 2, c.cfg["page_size"] * 6, 100000])
        c.populate(t, c.rng.randint(10, 80), big=big, big_share=0.5)
        ids = c.rowids(t)
        delete_in_txns(c, t, scattered(c, ids, 0.4))
        if c.rng.random() < 0.3:
            c.begin()
            c.update(t, scattered(c, c.rowids(t), 0.2), "big")
            c.commit()


def cat_mixed_ops(c, ts=None):
    ts = ts or rand_tables(c)
    for t in ts:
        c.populate(t, c.rng.randint(20, 400),
                   big=c.cfg["page_size"] * 2 if c.rng.random() < 0.3 else 0, big_share=0.1)
    for _ in range(c.rng.randint(1, 4)):
        t = c.rng.choice(ts)
        ids = c.rowids(t)
        if not ids:
            continue
        op = c.rng.random()
        if op < 0.5:
            delete_in_txns(c, t, scattered(c, ids, c.rng.choice([0.05, 0.2, 0.6])))
        elif op < 0.75:
            c.begin()
            c.update(t, scattered(c, ids, 0.15))
            c.commit()
        else:
            a = c.rng.randrange(len(ids))
            delete_in_txns(c, t, ids[a:a + c.rng.randint(2, 40)])
            if c.rng.random() < 0.5:
                c.populate(t, c.rng.randint(1, 30))


def cat_page_size(c):
    c.cfg["page_size"] = c.rng.choice([512, 1024, 2048, 8192, 16384, 32768, 65536])


def cat_reserved(c):
    c.cfg["page_size"] = c.rng.choice([512, 1024, 4096, 8192, 65536])
    c.cfg["reserve"] = c.rng.choice([1, 4, 8, 12, 16, 32]) if c.cfg["page_size"] == 512 else \
        c.rng.choice([1, 8, 12, 16, 32, 48, 64, 100, 200, 255])


def cat_utf16le(c):
    c.cfg["encoding"] = "UTF-16le"


def cat_utf16be(c):
    c.cfg["encoding"] = "UTF-16be"


def cat_autovac_full(c):
    c.cfg["auto_vacuum"] = "full"
    c.cfg["page_size"] = c.rng.choice([512, 1024, 4096])


def cat_autovac_incr(c):
    c.cfg["auto_vacuum"] = "incremental"
    c.cfg["page_size"] = c.rng.choice([512, 1024, 4096])


def cat_autovac_incr_body(c):
    ts = rand_tables(c)
    cat_mixed_ops(c, ts)
    if c.rng.random() < 0.5:
        t = c.rng.choice(ts)
        delete_in_txns(c, t, scattered(c, c.rowids(t), 0.5), 100000)
        c.sql("PRAGMA incremental_vacuum(%d)" % c.rng.randint(1, 5))


def cat_wal(c):
    c.cfg["journal"] = "wal"


def cat_wal_ckpt(c):
    c.cfg["journal"] = "wal"


def cat_wal_ckpt_body(c):
    ts = rand_tables(c)
    cat_mixed_ops(c, ts)
    c.sql("PRAGMA wal_checkpoint(%s)" % c.rng.choice(["PASSIVE", "FULL", "RESTART"]))
    for _ in range(c.rng.randint(1, 3)):
        t = c.rng.choice(ts)
        ids = c.rowids(t)
        delete_in_txns(c, t, scattered(c, ids, 0.2))
        c.begin()
        c.update(t, scattered(c, c.rowids(t), 0.1))
        c.commit()


def cat_journal_persist(c):
    c.cfg["journal"] = "persist"


def cat_journal_persist_body(c):
    ts = rand_tables(c)
    cat_mixed_ops(c, ts)
    t = c.rng.choice(ts)
    c.begin()  # the last transaction: its page images stay in the journal
    c.delete(t, scattered(c, c.rowids(t), 0.3))
    c.update(t, scattered(c, c.rowids(t), 0.1))
    c.commit()


def cat_journal_hot(c):
    c.cfg["journal"] = "hot"
    c.cfg["cache_size"] = c.rng.choice([10, 20])
    # Without syncs the journal header's record count reads 0xffffffff.
    c.cfg["synchronous"] = c.rng.choice(["FULL", "OFF"])


def cat_journal_hot_body(c):
    ts = rand_tables(c)
    cat_mixed_ops(c, ts)
    t = c.rng.choice(ts)
    c.begin_hot()
    ids = c.rowids(t)
    c.delete(t, scattered(c, ids, 0.3))
    c.update(t, scattered(c, c.rowids(t), 0.2), "big")
    c.insert(t, c.rng.randint(50, 300))
    c.snapshot(hot=True)


def cat_odd_names_body(c):
    cat_mixed_ops(c, rand_tables(c, c.rng.randint(1, 4), odd=1.0))


def cat_types_body(c):
    ts = [c.make_table(types=DECL_TYPES, ncols=c.rng.randint(3, 12)) for _ in range(c.rng.randint(1, 3))]
    cat_mixed_ops(c, ts)


def cat_wide_body(c):
    ts = [c.make_table(ncols=c.rng.randint(40, 140)) for _ in range(c.rng.randint(1, 2))]
    cat_mixed_ops(c, ts)


def cat_alias_body(c):
    ts = [c.make_table(alias=True) for _ in range(c.rng.randint(1, 3))]
    cat_mixed_ops(c, ts)


def cat_no_alias_body(c):
    ts = [c.make_table(alias=False) for _ in range(c.rng.randint(1, 3))]
    cat_mixed_ops(c, ts)


def cat_small_rows_body(c):
    # Rows of small integers and short texts: records of a few bytes, the
    # hardest to tell from noise.
    ts = [c.make_table(ncols=c.rng.randint(1, 4), types=["INTEGER", "INT", "BOOLEAN", ""]) for _ in range(2)]
    cat_mixed_ops(c, ts)


def cat_without_rowid_body(c):
    ts = rand_tables(c)
    w = c.make_table(without_rowid=True, alias=False, ncols=c.rng.randint(2, 5))
    c.populate(w, c.rng.randint(20, 300))
    c.begin()
    c.sql("DELETE FROM %s WHERE length(%s) %% 3 = 0" % (qid(w.name), qid(w.cols[0].name)))
    c.commit()
    cat_mixed_ops(c, ts)


def cat_indexed_body(c):
    ts = rand_tables(c)
    for t in ts:
        for _ in range(c.rng.randint(1, 3)):
            c.make_index(t, unique=False)
    cat_mixed_ops(c, ts)


def cat_alter_body(c):
    ts = rand_tables(c)
    for t in ts:
        c.populate(t, c.rng.randint(20, 200))
    for t in ts:
        for _ in range(c.rng.randint(1, 3)):
            used = {x.name.lower() for x in t.cols}
            decl = c.rng.choice(["TEXT", "INTEGER", "", "REAL"])
            dflt = c.rng.choice([None, (T_INT, c.rng.randint(-5, 5)), (T_TEXT, "dflt")])
            col = Col(c.new_name(PLAIN_COLS + ["added", "newcol", "later"], used), decl,
                      json_value(*dflt) if dflt else None)
            c.sql("ALTER TABLE %s ADD COLUMN %s %s%s" % (qid(t.name), qid(col.name), decl,
                                                          " DEFAULT " + sql_literal(*dflt) if dflt else ""))
            t.cols.append(col)
            c.track_internal()
        c.populate(t, c.rng.randint(5, 50))
        ids = c.rowids(t)
        delete_in_txns(c, t, scattered(c, ids, 0.3))


def cat_secure_delete(c):
    c.cfg["secure_delete"] = 1


def cat_vacuum_body(c):
    ts = rand_tables(c)
    cat_mixed_ops(c, ts)
    c.sql("VACUUM")


def cat_lookalike_body(c):
    ncols = c.rng.randint(2, 6)
    decls = [c.rng.choice(DECL_TYPES) for _ in range(ncols)]
    alias = c.rng.random() < 0.5
    ts = [c.make_table(ncols=ncols, decls=decls, alias=alias) for _ in range(c.rng.randint(2, 4))]
    cat_mixed_ops(c, ts)


def cat_extremes(c):
    c.vals.extremes = True


MESSAGE_COLUMNS = [("guid", "TEXT UNIQUE NOT NULL"), ("text", "TEXT"), ("replace", "INTEGER DEFAULT 0"),
                   ("service_center", "TEXT"), ("handle_id", "INTEGER DEFAULT 0"), ("subject", "TEXT"),
                   ("country", "TEXT"), ("attributedBody", "BLOB"), ("version", "INTEGER DEFAULT 0"),
                   ("type", "INTEGER DEFAULT 0"), ("service", "TEXT"), ("account", "TEXT"),
                   ("error", "INTEGER DEFAULT 0"), ("date", "INTEGER"), ("date_read", "INTEGER"),
                   ("date_delivered", "INTEGER"), ("is_delivered", "INTEGER DEFAULT 0"),
                   ("is_from_me", "INTEGER DEFAULT 0"), ("is_read", "INTEGER DEFAULT 0"),
                   ("cache_roomnames", "TEXT"), ("balloon_bundle_id", "TEXT"), ("expressive_send_style_id", "TEXT")]


def cat_messages_body(c):
    """A phone's message store: WAL, an AUTOINCREMENT key, a UNIQUE guid, dates in
    nanoseconds since 2001, conversations deleted whole or message by message."""
    cols = ", ".join("%s %s" % (qid(n), d) for n, d in MESSAGE_COLUMNS)
    c.sql("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, %s)" % cols)
    t = Tab("message", [Col("ROWID", "INTEGER")] + [Col(n, d.split()[0]) for n, d in MESSAGE_COLUMNS], 0,
            autoinc=True)
    c.tables.append(t)
    c.sql("CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, message_date INTEGER DEFAULT 0, "
          "PRIMARY KEY (chat_id, message_id))")
    j = Tab("chat_message_join", [Col("chat_id", "INTEGER"), Col("message_id", "INTEGER"),
                                  Col("message_date", "INTEGER")])
    c.tables.append(j)
    c.sql("CREATE INDEX message_idx_date ON message(date)")
    c.track_internal()
    chats = c.rng.randint(3, 12)
    date = 600000000 * 10 ** 9
    for _ in range(c.rng.randint(4, 12)):
        c.begin()
        for _ in range(c.rng.randint(5, 60)):
            date += c.rng.randint(1, 10 ** 11)
            chat = c.rng.randint(1, chats)
            c.vals.n += 1
            body = c.vals.text(c.rng.choice([40, 40, 40, 200, 900]))
            row = {"guid": "%08X-%04X-4%03X-A%03X-%012X" % (c.rng.getrandbits(32), c.rng.getrandbits(16),
                                                           c.rng.getrandbits(12), c.rng.getrandbits(12),
                                                           c.rng.getrandbits(48)),
                   "text": body, "handle_id": chat, "service": c.rng.choice(["iMessage", "SMS"]),
                   "account": "e:owner@example.com", "date": date,
                   "date_read": date + c.rng.randint(0, 10 ** 10) if c.rng.random() < 0.7 else 0,
                   "date_delivered": date + c.rng.randint(0, 10 ** 9), "is_delivered": 1,
                   "is_from_me": c.rng.randint(0, 1), "is_read": 1,
                   "attributedBody": c.vals.blob(60) if c.rng.random() < 0.5 else None}
            names = list(row)
            c.sql("INSERT INTO message (%s) VALUES (%s)" % (", ".join(qid(n) for n in names), ", ".join(
                sql_literal(T_NULL if row[n] is None else T_BLOB if isinstance(row[n], bytes) else
                            T_INT if isinstance(row[n], int) else T_TEXT, row[n]) for n in names)))
            rid = c.db.last_rowid()
            c.track_row(t, rid)
            c.sql("INSERT INTO chat_message_join VALUES (%d, %d, %d)" % (chat, rid, date))
            c.track_row(j, c.db.last_rowid())
        c.commit()
    for _ in range(c.rng.randint(1, 3)):
        c.begin()
        if c.rng.random() < 0.5:
            chat = c.rng.randint(1, chats)
            c.sql("DELETE FROM message WHERE ROWID IN (SELECT message_id FROM chat_message_join WHERE chat_id=%d)"
                  % chat)
            c.sql("DELETE FROM chat_message_join WHERE chat_id=%d" % chat)
        else:
            ids = c.rowids(t)
            gone = scattered(c, ids, 0.1)
            c.delete(t, gone)
            if gone:
                c.sql("DELETE FROM chat_message_join WHERE message_id IN (%s)" % ",".join(map(str, gone)))
        c.commit()
        if c.rng.random() < 0.3:
            c.sql("PRAGMA wal_checkpoint(PASSIVE)")


def cat_messages(c):
    c.cfg["journal"] = "wal"


def cat_mixed(c):
    c.cfg["page_size"] = c.rng.choice([512, 1024, 4096, 4096, 8192, 32768, 65536])
    c.cfg["reserve"] = c.rng.choice([0, 0, 0, 8, 32])
    c.cfg["encoding"] = c.rng.choice(["UTF-8", "UTF-8", "UTF-16le", "UTF-16be"])
    c.cfg["auto_vacuum"] = c.rng.choice(["none", "none", "full", "incremental"])
    c.cfg["journal"] = c.rng.choice(["delete", "wal", "persist"])


# name -> (configure, body, what it covers)
CATEGORIES = {
    "delete_single": (None, cat_delete_single, "single rows deleted, one per transaction"),
    "delete_runs": (None, cat_delete_runs, "runs of neighbouring rows deleted: freeblocks merge"),
    "delete_pages": (None, cat_delete_pages, "large ranges deleted: whole leaf pages freed"),
    "delete_all": (None, cat_delete_all, "DELETE FROM t without WHERE"),
    "drop_table": (None, cat_drop_table, "tables (and their indexes) dropped"),
    "update": (None, cat_update, "rows updated: the old version is the deleted record"),
    "reuse": (None, cat_reuse, "inserts after deletes overwrite part of the freed space"),
    "overflow": (None, cat_overflow, "rows with overflow chains deleted"),
    "page_size": (cat_page_size, cat_mixed_ops, "page sizes 512..65536"),
    "reserved": (cat_reserved, cat_mixed_ops, "reserved bytes at the end of each page"),
    "utf16le": (cat_utf16le, cat_mixed_ops, "UTF-16le store"),
    "utf16be": (cat_utf16be, cat_mixed_ops, "UTF-16be store"),
    "autovac_full": (cat_autovac_full, cat_mixed_ops, "auto_vacuum=FULL (pointer maps, freed pages cut)"),
    "autovac_incr": (cat_autovac_incr, cat_autovac_incr_body, "auto_vacuum=INCREMENTAL (pointer maps)"),
    "wal": (cat_wal, cat_mixed_ops, "WAL store, log not checkpointed"),
    "wal_ckpt": (cat_wal_ckpt, cat_wal_ckpt_body, "WAL checkpointed, then written again (log restarted)"),
    "journal_persist": (cat_journal_persist, cat_journal_persist_body, "journal_mode=PERSIST, journal kept"),
    "journal_hot": (cat_journal_hot, cat_journal_hot_body, "copied inside an open transaction (hot journal)"),
    "odd_names": (None, cat_odd_names_body, "table and column names with spaces, quotes, unicode, keywords"),
    "types": (None, cat_types_body, "many declared types, values of other types"),
    "wide": (None, cat_wide_body, "tables of 40..140 columns (two-byte record headers)"),
    "alias": (None, cat_alias_body, "INTEGER PRIMARY KEY tables"),
    "no_alias": (None, cat_no_alias_body, "tables with no rowid alias"),
    "small_rows": (None, cat_small_rows_body, "rows of small integers: records of a few bytes"),
    "without_rowid": (None, cat_without_rowid_body, "a WITHOUT ROWID table beside rowid tables"),
    "indexed": (None, cat_indexed_body, "tables with indexes (freed index pages)"),
    "alter": (None, cat_alter_body, "ALTER TABLE ADD COLUMN: older records are shorter"),
    "lookalike": (None, cat_lookalike_body, "several tables of the same shape"),
    "secure_delete": (cat_secure_delete, cat_mixed_ops, "secure_delete=ON: nothing may be reported"),
    "vacuum": (None, cat_vacuum_body, "VACUUM after the deletes: nothing may be reported"),
    "extremes": (cat_extremes, cat_mixed_ops, "extreme values: int64 ends, 1e300, denormals, -0.0, control chars"),
    "messages": (cat_messages, cat_messages_body, "a phone's message store: WAL, AUTOINCREMENT, UNIQUE guid, join table"),
    "mixed": (cat_mixed, cat_mixed_ops, "every setting random"),
}


def build_case(folder, cid, category, seed):
    configure, body, _ = CATEGORIES[category]
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    c = Case(cid, category, seed, folder)
    if configure:
        configure(c)
    try:
        c.open()
        body(c)
        return c.finish()
    finally:
        if c.db is not None:
            c.db.close()
        if getattr(c, "workdir", None):
            shutil.rmtree(c.workdir, ignore_errors=True)


def generate_one(job):
    try:
        tr = build_case(*job)
        return job[1], tr["selfcheck"], None
    except Exception as e:  # a generator fault: report it, keep the others
        return job[1], None, "%s: %s" % (type(e).__name__, e)


def cmd_generate(args):
    cats = args.category or list(CATEGORIES)
    jobs = []
    for ci, cat in enumerate(cats):
        if cat not in CATEGORIES:
            sys.exit("unknown category %s" % cat)
        for k in range(args.per_category):
            seed = args.seed * 1000003 + (sum(map(ord, cat)) * 7919 + k)
            cid = "%s-%03d" % (cat, k)
            jobs.append((os.path.join(args.out, cid), cid, cat, seed))
    os.makedirs(args.out, exist_ok=True)
    t0 = time.time()
    bad = []

    with ProcessPoolExecutor(max_workers=args.jobs) as ex:
        for cid, sc, err in ex.map(generate_one, jobs):
            if err:
                bad.append((cid, err))
            elif sc["unfound"]:
                bad.append((cid, "self-check: %d of %d live records not found in the files" %
                            (sc["unfound"], sc["live"])))
    print("generated %d cases in %.1f s into %s" % (len(jobs), time.time() - t0, args.out))
    for cid, err in bad:
        print("  generator problem in %s: %s" % (cid, err))
    return 1 if any("self-check" not in e for _, e in bad) else 0


# --------------------------------------------------------------------------
# Scoring

def norm_table(name):
    if name is None:
        return None
    n = name.lower()
    return "sqlite_master" if n in ("sqlite_schema", "sqlite_master") else n


def same_value(a, b):
    if a is None or b is None:
        return a is None and b is None
    if isinstance(a, bool) or isinstance(b, bool):
        return False
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b
    if isinstance(a, str) and isinstance(b, str):
        return a == b
    if isinstance(a, dict) and isinstance(b, dict):
        return a.get("base64") == b.get("base64")
    return False


def prefix_of(rep, tru):
    """A cut text or blob keeps a prefix of the value."""
    if isinstance(rep, str) and isinstance(tru, str):
        return tru.startswith(rep)
    if isinstance(rep, dict) and isinstance(tru, dict):
        try:
            return base64.b64decode(tru["base64"]).startswith(base64.b64decode(rep["base64"]))
        except Exception:
            return False
    return False


def compare(rep, ver, tab):
    """'exact', 'partial' or None: how the reported record fits a version."""
    rv, tv = rep.get("values"), ver["values"]
    if not isinstance(rv, list):
        return None
    alias = tab["alias"] if tab else -1
    if ver["table"] in ("sqlite_master", "sqlite_sequence"):
        alias = -1
    rrowid = rep.get("rowid")
    if rrowid is not None and rrowid != ver["rowid"]:
        return None
    n = len(tv)
    if len(rv) < n:
        return None
    # Columns added after this version was written: null or their default.
    for i in range(n, len(rv)):
        d = tab["defaults"][i] if tab and i < len(tab["defaults"]) else None
        if rv[i] is not None and not same_value(rv[i], d):
            return None
    exact = True
    informative = 0
    for i in range(n):
        a, b = rv[i], tv[i]
        if i == alias:
            if a is not None and a != ver["rowid"]:
                return None
            continue
        if same_value(a, b):
            if a is not None and a != "" and a != 0:
                informative += 1
            continue
        exact = False
        if a is None:
            continue
        if prefix_of(a, b) and rep.get("partial"):
            informative += 1
            continue
        return None
    if exact:
        return "exact"
    return "partial" if informative else None


def record_form(values, alias):
    return [None if i == alias else x for i, x in enumerate(values)]


def same_record(rep, rtab, ver, vtab, slack=0):
    """The record's values, each table's rowid alias read as the stored null,
    equal but for at most `slack` values; None, or the number that differ."""
    rv = rep.get("values")
    if not isinstance(rv, list):
        return None
    a = record_form(rv, rtab["alias"] if rtab else -1)
    b = record_form(ver["values"], vtab["alias"] if vtab and ver["table"] not in ("sqlite_master",
                                                                                    "sqlite_sequence") else -1)
    if len(a) < len(b):
        return None
    if any(x is not None for x in a[len(b):]):
        if slack == 0:
            return None
    differ, informative = 0, 0
    for x, y in zip(a, b):
        if same_value(x, y):
            if x is not None and x != "" and x != 0:
                informative += 1
        elif x is None and rep.get("partial"):
            continue
        elif rep.get("partial") and prefix_of(x, y):
            informative += 1
        else:
            differ += 1
            if differ > slack:
                return None
    return differ if informative >= 2 or (informative and differ == 0) else None


def index_entry(rep, versions_by_table, tables):
    """True when the record is an index entry (key columns, rowid) of a version."""
    rv = rep.get("values")
    if not isinstance(rv, list) or len(rv) < 2:
        return False
    for tab in tables:
        for pos in tab["indexes"]:
            if len(rv) != len(pos) + 1:
                continue
            for ver in versions_by_table.get(norm_table(tab["name"]), []):
                if rv[-1] == ver["rowid"] and all(
                        p < len(ver["values"]) and same_value(rv[k], ver["values"][p]) for k, p in enumerate(pos)):
                    return True
    return False


def value_key(v):
    """A dict key under which equal values (3 and 3.0 alike) meet."""
    if isinstance(v, bool) or v is None:
        return None
    if isinstance(v, (int, float)):
        return ("n", v)
    if isinstance(v, str):
        return ("s", v)
    if isinstance(v, dict) and isinstance(v.get("base64"), str):
        return ("b", v["base64"])
    return None


class Matcher:
    def __init__(self, truth):
        self.tables = {norm_table(t["name"]): t for t in truth["tables"]}
        self.versions = truth["versions"]
        self.by_table, self.by_value, self.by_rowid = {}, {}, {}
        for v in self.versions:
            v["found"] = None
            tn = norm_table(v["table"])
            v["_t"] = tn
            self.by_table.setdefault(tn, []).append(v)
            self.by_rowid.setdefault((tn, v["rowid"]), []).append(v)
            for x in v["values"]:
                k = value_key(x)
                if k is not None:
                    lst = self.by_value.setdefault(k, [])
                    if not lst or lst[-1] is not v:
                        lst.append(v)
            self.by_value.setdefault(("n", v["rowid"]), []).append(v)

    def candidates(self, rep, table):
        """Versions the record may be, restricted to `table` when not None."""
        rv = rep.get("values") if isinstance(rep.get("values"), list) else []
        rowid = rep.get("rowid")
        if isinstance(rowid, int) and not isinstance(rowid, bool) and table is not None:
            return self.by_rowid.get((table, rowid), [])
        best = None
        tab = self.tables.get(table) if table is not None else None
        defaults = tab.get("defaults", []) if tab else []
        for i, x in enumerate(rv):
            k = value_key(x)
            if k is None:
                continue
            lst = self.by_value.get(k)
            if lst is None:
                if isinstance(x, (str, dict)) and rep.get("partial"):
                    continue  # a cut value: look it up by the others
                if i < len(defaults) and defaults[i] is not None and same_value(x, defaults[i]):
                    continue  # an added column's default, read for an older record
                return []
            if best is None or len(lst) < len(best):
                best = lst
        if best is None:
            best = self.by_table.get(table, []) if table is not None else self.versions
        if table is not None:
            best = [v for v in best if v["_t"] == table]
        return best

    def loose_candidates(self, rep):
        seen, out = set(), []
        rv = rep.get("values") if isinstance(rep.get("values"), list) else []
        for x in rv:
            k = value_key(x)
            if k is None or x == "" or x == 0 or x == 1:
                continue
            for v in self.by_value.get(k, [])[:2000]:
                if id(v) not in seen:
                    seen.add(id(v))
                    out.append(v)
        return out

    def other_table(self, rep, table):
        """A version of another table the record is, read as stored."""
        rtab = self.tables.get(table)
        for v in self.loose_candidates(rep):
            if v["_t"] != table and same_record(rep, rtab, v, self.tables.get(v["_t"])) == 0:
                return v
        return None

    def near(self, rep, table):
        """A version the record equals but for one value: a wrong rebuild."""
        rtab = self.tables.get(table) if table else None
        for v in self.loose_candidates(rep):
            if table is not None and v["_t"] != table:
                continue
            if same_record(rep, rtab or self.tables.get(v["_t"]), v, self.tables.get(v["_t"]), slack=1) is not None:
                return v
        return None

    def best(self, rep, table):
        best = None  # (rank, level, version)
        for v in self.candidates(rep, table):
            lvl = compare(rep, v, self.tables.get(v["_t"]))
            if lvl is None:
                continue
            rank = ({"old": 0, "uncommitted": 1, "live": 2}[v["state"]] + (0 if lvl == "exact" else 4),
                    1 if v["found"] == lvl or v["found"] == "exact" else 0)
            if best is None or rank < best[0]:
                best = (rank, lvl, v)
        return best


def score_case(truth, reports):
    m = Matcher(truth)
    outcome = []
    for rep in reports:
        rt = norm_table(rep.get("table")) if isinstance(rep.get("table"), str) else None
        best = m.best(rep, rt)
        if best is None:
            wrong = m.other_table(rep, rt) if rt is not None else None
            near = None if wrong else m.near(rep, rt)
            if wrong is not None:
                outcome.append(("wrongtable", rep, wrong))
            elif near is not None:
                outcome.append(("garbled", rep, near))
            elif index_entry(rep, m.by_table, truth["tables"]):
                outcome.append(("index", rep, None))
            elif m.loose_candidates(rep):
                outcome.append(("phantom", rep, None))  # some values are right, the record is not
            else:
                outcome.append(("noise", rep, None))  # no value of it was ever written
            continue
        _, lvl, v = best
        if v["state"] == "live":
            outcome.append(("live", rep, v))
        elif v["state"] == "uncommitted":
            outcome.append(("uncommitted", rep, v))
        elif v["found"] == "exact" or (v["found"] == "partial" and lvl == "partial"):
            outcome.append(("dup", rep, v))
        else:
            v["found"] = lvl
            outcome.append(("ok-" + lvl, rep, v))
    return outcome


def run_salvage(salvage, folder, timeout):
    t0 = time.time()
    try:
        p = subprocess.run([salvage, os.path.join(folder, "store.db")], capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "timeout after %d s" % timeout, timeout
    dt = time.time() - t0
    if p.returncode != 0:
        return None, "exit %d: %s" % (p.returncode, p.stderr.decode(errors="replace")[-300:]), dt
    reports, bad = [], 0
    for line in p.stdout.decode("utf-8", errors="replace").splitlines():
        if not line.strip():
            continue
        try:
            reports.append(json.loads(line))
        except ValueError:
            bad += 1
    return reports, ("%d lines are not JSON" % bad if bad else None), dt


class Tally:
    FIELDS = ["cases", "old", "recov", "found", "part", "miss", "head", "hfound", "bonus", "reported", "ok",
              "phantom", "noise", "garbled", "live", "wrongtab", "index", "dup", "uncommitted", "errors"]

    def __init__(self):
        self.n = {f: 0 for f in self.FIELDS}

    def add(self, other):
        for f in self.FIELDS:
            self.n[f] += other.n[f]

    def recall(self):
        return self.n["found"] / self.n["recov"] if self.n["recov"] else None

    def precision(self):
        bad = (self.n["phantom"] + self.n["noise"] + self.n["garbled"] + self.n["live"] + self.n["wrongtab"] +
               self.n["index"])
        good = self.n["ok"]
        return good / (good + bad) if good + bad else None


def tally_case(truth, outcome, error):
    t = Tally()
    t.n["cases"] = 1
    if error:
        t.n["errors"] = 1
    for v in truth["versions"]:
        if v["state"] != "old" or v["internal"]:
            continue
        t.n["old"] += 1
        if v["survival"] == "intact":
            t.n["recov"] += 1
            if v["found"] == "exact":
                t.n["found"] += 1
            elif v["found"] == "partial":
                t.n["part"] += 1
            else:
                t.n["miss"] += 1
        elif v["survival"] == "head":
            t.n["head"] += 1
            if v["found"] == "exact":
                t.n["hfound"] += 1
        elif v["found"]:
            t.n["bonus"] += 1
    for kind, _, _ in outcome:
        t.n["reported"] += 1
        if kind.startswith("ok-"):
            t.n["ok"] += 1
        elif kind == "wrongtable":
            t.n["wrongtab"] += 1
        else:
            t.n[kind] += 1
    return t


def pct(x):
    return "   -  " if x is None else "%5.1f%%" % (100 * x)


def print_table(title, rows, out):
    out.write("\n%s\n" % title)
    head = "%-16s %5s %6s %6s %6s %5s %5s %5s %5s %5s %6s %5s %5s %5s %5s %5s %5s %5s %7s %7s %s\n"
    out.write(head % ("", "cases", "old", "recov", "found", "part", "miss", "head", "hfnd", "bonus", "report",
                      "phant", "noise", "garbl", "live", "wtab", "index", "dup", "recall", "precis", "err"))
    for name, t in rows:
        n = t.n
        out.write(head % (name[:16], n["cases"], n["old"], n["recov"], n["found"], n["part"], n["miss"],
                          n["head"], n["hfound"], n["bonus"], n["reported"], n["phantom"], n["noise"], n["garbled"],
                          n["live"],
                          n["wrongtab"], n["index"], n["dup"], pct(t.recall()), pct(t.precision()),
                          n["errors"] or ""))


def short(v, limit=160):
    s = json.dumps(v, ensure_ascii=False)
    return s if len(s) <= limit else s[:limit] + "..."


def cmd_evaluate(args):
    cases = sorted(d for d in os.listdir(args.out) if os.path.exists(os.path.join(args.out, d, "truth.json")))
    if args.category:
        cases = [d for d in cases if d.rsplit("-", 1)[0] in args.category]
    if not cases:
        sys.exit("no cases in %s" % args.out)
    if not os.access(args.salvage, os.X_OK):
        sys.exit("no brindle-salvage at %s (build it, or give --salvage)" % args.salvage)

    def one(d):
        folder = os.path.join(args.out, d)
        with open(os.path.join(folder, "truth.json"), encoding="utf-8") as f:
            truth = json.load(f)
        reports, err, dt = run_salvage(args.salvage, folder, args.timeout)
        outcome = score_case(truth, reports or [])
        return d, truth, outcome, err, dt

    t0 = time.time()
    with ThreadPoolExecutor(max_workers=args.jobs) as ex:
        results = list(ex.map(one, cases))
    elapsed = time.time() - t0
    per_cat, per_tag, per_source = {}, {}, {}
    total = Tally()
    failures = {}
    for d, truth, outcome, err, dt in results:
        t = tally_case(truth, outcome, err)
        per_cat.setdefault(truth["category"], Tally()).add(t)
        total.add(t)
        fl = failures.setdefault(truth["category"], {"miss": [], "hmiss": [], "bad": [], "errors": [], "dup": [],
                                                     "part": []})
        if err:
            fl["errors"].append((d, err))
        for v in truth["versions"]:
            if v["state"] != "old":
                continue
            if v["internal"]:
                tags = ["table:" + v["table"]]
            else:
                tags = ["kind:" + v["kind"], "at:" + ("+".join(v["where"]) or "-"),
                        "in:" + (v.get("place") or "-"),
                        "alias" if v["alias"] else "no alias", "bytes<16" if v["bytes"] < 16 else "bytes>=16"]
                if v["overflow"]:
                    tags.append("overflow")
                if v["dropped"]:
                    tags.append("dropped table")
            for tag in tags:
                tt = per_tag.setdefault(tag, Tally())
                tt.n["old"] += 1
                if v["survival"] == "intact":
                    tt.n["recov"] += 1
                    tt.n["found"] += v["found"] == "exact"
                    tt.n["part"] += v["found"] == "partial"
                    tt.n["miss"] += not v["found"]
                elif v["survival"] == "head":
                    tt.n["head"] += 1
                    tt.n["hfound"] += v["found"] == "exact"
                elif v["found"]:
                    tt.n["bonus"] += 1
            if v["survival"] == "intact" and not v["found"] and not v["internal"]:
                fl["miss"].append((d, v))
            if v["survival"] == "intact" and v["found"] == "partial":
                fl["part"].append((d, v))
            if v["survival"] == "head" and v["found"] != "exact" and not v["internal"]:
                fl["hmiss"].append((d, v))
        for kind, rep, v in outcome:
            src = per_source.setdefault(str(rep.get("source")), Tally())
            src.n["reported"] += 1
            if kind.startswith("ok-"):
                src.n["ok"] += 1
            elif kind == "wrongtable":
                src.n["wrongtab"] += 1
            else:
                src.n[kind] += 1
            if kind in ("phantom", "noise", "garbled", "live", "wrongtable", "index"):
                fl["bad"].append((d, kind, rep, v))
            elif kind == "dup":
                fl["dup"].append((d, rep, v))

    out = sys.stdout
    out.write("brindle-salvage: %s\n%d cases, %.1f s\n" % (args.salvage, len(results), elapsed))
    out.write("recov = old versions whose record bytes survive whole; found = recovered exactly; part = only\n"
              "a consistent cut part; head = survives but for the first bytes a freeblock header took;\n"
              "hfnd = of those, recovered exactly; bonus = found though not judged recoverable.\n"
              "Reported records: ok = a version that is not live (whole, or a consistent cut part); phant =\n"
              "some values right but the record never was; noise = no value of it was ever written; garbl =\n"
              "a version but for one wrong value; live = a live row; wtab = another table's version; index =\n"
              "an index entry; dup = a version reported before.\n"
              "precision = ok / (ok + phant + noise + garbl + live + wtab + index); dup not counted there.\n")
    rows = [(c, per_cat[c]) for c in CATEGORIES if c in per_cat]
    rows.append(("TOTAL", total))
    print_table("per category", rows, out)
    if args.baseline:
        with open(args.baseline, encoding="utf-8") as f:
            base = json.load(f)
        out.write("\nagainst %s (%s)\n%-16s %17s %17s %9s %9s\n" % (
            args.baseline, base.get("salvage"), "", "recall", "precision", "missed", "errors"))
        for name, t in rows:
            b = base["categories"].get(name)
            if not b or (name == "TOTAL" and args.category):
                continue
            bad = lambda n: n["phantom"] + n.get("noise", 0) + n.get("garbled", 0) + n["live"] + n["wrongtab"] + n["index"]
            out.write("%-16s %7s -> %7s %7s -> %7s %+9d %+9d\n" % (
                name[:16], pct(b["recall"]), pct(t.recall()), pct(b["precision"]), pct(t.precision()),
                t.n["miss"] - b["miss"], bad(t.n) - bad(b)))
    print_table("recoverable versions by trait (all categories)", sorted(per_tag.items()), out)
    print_table("reported records by source", sorted(per_source.items()), out)
    slow = []
    for d, truth, outcome, err, dt in results:
        size = sum(os.path.getsize(os.path.join(args.out, d, "store.db" + x)) for x in ("", "-wal", "-journal")
                   if os.path.exists(os.path.join(args.out, d, "store.db" + x)))
        slow.append((dt, d, size, truth["config"]))
    slow.sort(reverse=True)
    out.write("\nslowest stores (wall time of brindle-salvage, %d at once)\n" % args.jobs)
    for dt, d, size, cfg in slow[:5]:
        out.write("  %-20s %7.2f s %8.1f KB %8.2f MB/s  page %d, %s, %s, auto_vacuum %s\n" % (
            d, dt, size / 1024.0, size / 1048576.0 / dt if dt else 0, cfg["page_size"], cfg["encoding"],
            cfg["journal"], cfg["auto_vacuum"]))
    if args.show:
        out.write("\nexamples (case folder under %s; rebuild with its script.sql)\n" % args.out)
        for cat in CATEGORIES:
            fl = failures.get(cat)
            if not fl:
                continue
            lines = []
            for d, err in fl["errors"][:args.show]:
                lines.append("  ERROR %s: %s" % (d, err))
            for d, v in fl["miss"][:args.show]:
                lines.append("  missed %s: table %s rowid %s %s (%s, %s%s, %d bytes) %s" % (
                    d, short(v["table"]), v["rowid"], v["kind"], v["survival"], v.get("place_detail"),
                    ", overflow" if v["overflow"] else "", v["bytes"], short(v["values"], 120)))
            for d, v in fl["hmiss"][:args.show]:
                lines.append("  head lost, not rebuilt %s: table %s rowid %s %s (%s%s, %d bytes) %s" % (
                    d, short(v["table"]), v["rowid"], v["kind"], v.get("place_detail"),
                    ", overflow" if v["overflow"] else "", v["bytes"], short(v["values"], 100)))
            for d, v in fl["part"][:args.show]:
                lines.append("  only partly %s: table %s rowid %s %s" % (d, short(v["table"]), v["rowid"],
                                                                        short(v["values"], 120)))
            for d, kind, rep, v in fl["bad"][:args.show]:
                lines.append("  %s %s: %s%s" % (kind, d, short(rep, 220),
                                                " ~ truth %s rowid %s" % (short(v["table"]), v["rowid"]) if v else ""))
            for d, rep, v in fl["dup"][:args.show]:
                lines.append("  dup %s: %s" % (d, short(rep, 160)))
            if lines:
                out.write("[%s]\n%s\n" % (cat, "\n".join(lines)))
    if args.json:
        summary = {"salvage": args.salvage, "cases": len(results),
                   "categories": {c: dict(t.n, recall=t.recall(), precision=t.precision()) for c, t in rows},
                   "traits": {k: dict(t.n, recall=t.recall()) for k, t in per_tag.items()},
                   "sources": {k: dict(t.n, precision=t.precision()) for k, t in per_source.items()},
                   "failures": {c: {"miss": [[d, v] for d, v in fl["miss"]],
                                    "head_miss": [[d, v] for d, v in fl["hmiss"]],
                                    "bad": [[d, k, r, v] for d, k, r, v in fl["bad"]],
                                    "errors": fl["errors"]} for c, fl in failures.items()}}
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(summary, f, ensure_ascii=False, indent=1)
    return 0


# --------------------------------------------------------------------------
# Where a version's bytes lie (for reading a failure)

def read_varint(b, i):
    v = 0
    for k in range(9):
        if i + k >= len(b):
            return v, k
        c = b[i + k]
        if k == 8:
            return (v << 8) | c, 9
        v = (v << 7) | (c & 0x7f)
        if c < 0x80:
            return v, k + 1
    return v, 9


class PageMap:
    """Regions of one b-tree page image: header, pointers, gap, cells, freeblocks."""

    def __init__(self, page, pgno, usable):
        self.regions = []
        h = 100 if pgno == 1 else 0
        if h >= len(page):
            return
        kind = page[h]
        if kind not in (2, 5, 10, 13):
            self.regions.append((0, len(page), "not a b-tree page (type %d)" % kind))
            return
        hs = 8 if kind in (10, 13) else 12
        n = int.from_bytes(page[h + 3:h + 5], "big")
        content = int.from_bytes(page[h + 5:h + 7], "big") or 65536
        ptr_end = h + hs + 2 * n
        self.kind = kind
        self.regions.append((0, h + hs, "page header"))
        self.regions.append((h + hs, ptr_end, "cell pointers"))
        self.regions.append((ptr_end, content, "gap (unallocated)"))
        fb = int.from_bytes(page[h + 1:h + 3], "big")
        seen = set()
        while fb and fb not in seen and fb + 4 <= len(page):
            seen.add(fb)
            size = int.from_bytes(page[fb + 2:fb + 4], "big")
            self.regions.append((fb, fb + size, "freeblock"))
            fb = int.from_bytes(page[fb:fb + 2], "big")
        for k in range(n):
            off = int.from_bytes(page[h + hs + 2 * k:h + hs + 2 * k + 2], "big")
            if off >= len(page):
                continue
            if kind == 13:
                size, a = read_varint(page, off)
                rowid, b2 = read_varint(page, off + a)
                x = usable - 35
                if size <= x:
                    local, extra = size, 0
                else:
                    m = ((usable - 12) * 32 // 255) - 23
                    kk = m + ((size - m) % (usable - 4))
                    local, extra = (kk if kk <= x else m), 4
                self.regions.append((off, off + a + b2 + local + extra, "live cell rowid %d" % rowid))
            elif kind == 5:
                self.regions.append((off, off + 4 + read_varint(page, off + 4)[1], "interior cell"))
            else:
                size, a = read_varint(page, off + (4 if kind == 2 else 0))
                self.regions.append((off, off + a + min(size, usable - 35) + (4 if kind == 2 else 0),
                                     "index cell"))

    def region(self, off):
        best = None
        for a, b, what in self.regions:
            if a <= off < b and (best is None or b - a < best[1] - best[0]):
                best = (a, b, what)
        if best is None:
            return "stale content", "content area, in no cell or freeblock (stale)"
        kind = best[2].split(" [")[0].split(" (")[0]
        if kind.startswith("live cell"):
            kind = "inside a live cell"
        return kind, "%s [%d, %d)" % (best[2], best[0], best[1])

    def where(self, off):
        return self.region(off)[1]


def describe_main(data, pos, ps, usable, freelist):
    return place_of("main", data, pos, ps, usable, freelist)[1]


def place_of(role, data, pos, ps, usable, freelist):
    """(kind, description) of the place at byte `pos` of a store file."""
    if role == "main":
        pgno = pos // ps + 1
        state = freelist.get(pgno, "")
        if state:
            return state, "page %d (%s) offset %d" % (pgno, state, pos % ps)
        kind, what = PageMap(data[(pgno - 1) * ps:pgno * ps], pgno, usable).region(pos % ps)
        return kind, "page %d offset %d: %s" % (pgno, pos % ps, what)
    if role == "wal":
        fsz = 24 + ps
        k = (pos - 32) // fsz
        fo = 32 + k * fsz
        pg = int.from_bytes(data[fo:fo + 4], "big")
        old = data[fo + 8:fo + 16] != data[16:24]
        kind, what = PageMap(data[fo + 24:fo + 24 + ps], pg, usable).region(pos - fo - 24)
        return ("wal%s %s" % (" (old salt)" if old else "", kind),
                "frame %d (page %d%s) offset %d: %s" % (k + 1, pg, ", OLD SALT" if old else "", pos - fo - 24, what))
    return "journal", "journal offset %d" % pos


def freelist_pages(data, ps):
    out, seen = {}, set()
    trunk = int.from_bytes(data[32:36], "big")
    while trunk and trunk not in seen and trunk * ps <= len(data):
        seen.add(trunk)
        base = (trunk - 1) * ps
        out[trunk] = "freelist trunk"
        n = int.from_bytes(data[base + 4:base + 8], "big")
        for k in range(min(n, ps // 4 - 2)):
            out[int.from_bytes(data[base + 8 + 4 * k:base + 12 + 4 * k], "big")] = "freelist leaf"
        trunk = int.from_bytes(data[base:base + 4], "big")
    return out


def cmd_locate(args):
    with open(os.path.join(args.case, "truth.json"), encoding="utf-8") as f:
        truth = json.load(f)
    files = {}
    for role, suffix in (("main", ""), ("wal", "-wal"), ("journal", "-journal")):
        pth = os.path.join(args.case, "store.db" + suffix)
        if os.path.exists(pth):
            with open(pth, "rb") as f:
                files[role] = f.read()
    cfg = truth["config"]
    ps, usable = cfg["page_size"], cfg["page_size"] - cfg["reserve"]
    freelist = freelist_pages(files["main"], ps)
    for v in truth["versions"]:
        if args.table is not None and v["table"] != args.table:
            continue
        if args.rowid is not None and v["rowid"] != args.rowid:
            continue
        if args.text and args.text not in json.dumps(v["values"], ensure_ascii=False):
            continue
        rec = version_record(v, truth)
        chunks = payload_chunks(rec, usable)
        print("%s rowid %s %s %s survival=%s record %d bytes%s: %s" % (
            v["table"], v["rowid"], v["state"], v["kind"], v["survival"], len(rec),
            ", %d overflow chunks" % (len(chunks) - 1) if len(chunks) > 1 else "",
            json.dumps(v["values"], ensure_ascii=False)[:200]))
        print("  cell prefix %s, record head %s" % ((varint(len(rec)) + varint(v["rowid"])).hex(), rec[:12].hex()))
        for ci, chunk in enumerate(chunks):
            for lost in ((0, 1, 2, 3) if ci == 0 else (0,)):
                piece = chunk[lost:]
                for role, data in files.items():
                    i = data.find(piece)
                    while i >= 0:
                        at = place_of(role, data, i, ps, usable, freelist)[1]
                        print("  %s%s in %s at %s" % ("chunk %d " % ci if len(chunks) > 1 else "record",
                                                      " less its first %d bytes" % lost if lost else "", role, at))
                        i = data.find(piece, i + 1)
                if any(piece in d for d in files.values()):
                    break
    return 0


def version_record(v, truth):
    """The record bytes of a truth version, as the store holds them."""
    tables = {t["name"]: t for t in truth["tables"]}
    t = tables.get(v["table"])
    typed = []
    for x in v["values"]:
        if x is None:
            typed.append((T_NULL, None))
        elif isinstance(x, int):
            typed.append((T_INT, x))
        elif isinstance(x, float):
            typed.append((T_FLOAT, x))
        elif isinstance(x, str):
            typed.append((T_TEXT, x))
        else:
            typed.append((T_BLOB, base64.b64decode(x["base64"])))
    if t:
        affs, alias = t["affinity"][:len(typed)], t["alias"]
    elif v["table"] == "sqlite_master":
        affs, alias = [AFF_TEXT, AFF_TEXT, AFF_TEXT, AFF_INTEGER, AFF_TEXT], -1
    else:
        affs, alias = [AFF_BLOB] * len(typed), -1
    return encode_record(typed, affs, alias, truth["config"]["encoding"])


def live_holds(folder, v, truth):
    """True when a live row of the version's table (read from a copy of the
    store) has the version's values: its bytes then prove nothing."""
    with tempfile.TemporaryDirectory(dir=folder) as d:
        for suffix in ("", "-wal", "-journal"):
            if os.path.exists(os.path.join(folder, "store.db" + suffix)):
                shutil.copy(os.path.join(folder, "store.db" + suffix), os.path.join(d, "c.db" + suffix))
        try:
            db = Db(os.path.join(d, "c.db"))
        except SqlError:
            return False
        try:
            t = next((x for x in truth["tables"] if x["name"] == v["table"]), None)
            cols = ", ".join(qid(c) for c in t["columns"][:len(v["values"])]) if t else "*"
            rows = db.query("SELECT %s FROM %s" % (cols, qid(v["table"])))
        except SqlError:
            return False
        finally:
            db.close()
    want = [x for i, x in enumerate(v["values"]) if not t or i != t["alias"]]
    for r in rows:
        got = [json_value(*x) for i, x in enumerate(r) if not t or i != t["alias"]]
        if all(same_value(a, b) for a, b in zip(got, want)):
            return True
    return False


def cmd_reduce(args):
    """Cuts a case's script down to the lines that still leave one version's
    bytes in the store while brindle-salvage does not report it."""
    with open(os.path.join(args.case, "truth.json"), encoding="utf-8") as f:
        truth = json.load(f)
    state = "live" if args.live else "old"
    target = [v for v in truth["versions"] if v["table"] == args.table and v["rowid"] == args.rowid
              and v["state"] == state and (args.live or v["survival"] in ("intact", "head"))]
    if not target:
        sys.exit("no %s version of %s rowid %d in that case" % (
            "live" if args.live else "recoverable old", args.table, args.rowid))
    v = target[0]
    rec = version_record(v, truth)
    usable = truth["config"]["page_size"] - truth["config"]["reserve"]
    chunks = payload_chunks(rec, usable)
    if v["survival"] == "head":
        chunks[0] = chunks[0][4 - len(varint(len(rec)) + varint(v["rowid"])):]
    tm = Matcher({"tables": truth["tables"], "versions": [dict(v)]})
    with open(os.path.join(args.case, "script.sql"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    runs = [0]

    def interesting(candidate):
        runs[0] += 1
        with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as d:
            with open(os.path.join(d, "s.sql"), "w", encoding="utf-8") as f:
                f.write("\n".join(candidate) + "\n")
            subprocess.run("sqlite3 work.db < s.sql", shell=True, cwd=d, capture_output=True)
            store = os.path.join(d, "store.db")
            if not os.path.exists(store):
                return False
            datas = []
            for suffix in ("", "-wal", "-journal"):
                if os.path.exists(store + suffix):
                    with open(store + suffix, "rb") as f:
                        datas.append(f.read())
            if args.live:
                # The live row itself reported as deleted.
                if not live_holds(d, v, truth):
                    return False
            else:
                if not all(any(c in x for x in datas) for c in chunks):
                    return False
                if live_holds(d, v, truth):
                    return False
            reports, err, _ = run_salvage(args.salvage, d, args.timeout)
            if reports is None:
                return args.keep_errors
            tv = tm.versions[0]
            tab = tm.tables.get(tv["_t"])
            alias = tab["alias"] if tab else -1
            # Lines cut away shift rowids: a report of the same values counts.
            for r in reports:
                vals = r.get("values")
                if not isinstance(vals, list):
                    continue
                r = dict(r, rowid=None, values=[None if i == alias else x for i, x in enumerate(vals)])
                level = compare(r, tv, tab)
                if args.live and level is not None:
                    return True
                if not args.live and level == "exact":
                    return False
            return not args.live

    if not interesting(lines):
        sys.exit("the case's script does not show the miss (is --salvage the same build?)")
    n = 2
    while len(lines) >= 2:
        size = max(1, len(lines) // n)
        removed = False
        i = 0
        while i < len(lines):
            cut = [k for k in range(i, min(len(lines), i + size))]
            if any(lines[k].startswith(".shell cp") or lines[k].startswith("-- ") for k in cut):
                i += size
                continue
            cand = lines[:i] + lines[i + size:]
            if interesting(cand):
                lines = cand
                removed = True
            else:
                i += size
        if not removed:
            if size == 1:
                break
            n = min(len(lines), n * 2)
    out = os.path.join(args.case, "reduced.sql")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("%d lines left after %d runs: %s" % (len(lines), runs[0], out))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for name in ("generate", "evaluate", "run"):
        p = sub.add_parser(name)
        p.add_argument("out", help="folder of the cases")
        p.add_argument("--category", action="append", help="only this category (repeatable)")
        p.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 2))
        if name in ("generate", "run"):
            p.add_argument("--seed", type=int, default=1)
            p.add_argument("--per-category", type=int, default=8)
        if name in ("evaluate", "run"):
            p.add_argument("--salvage", default=os.path.join(here, "build", "brindle-salvage"))
            p.add_argument("--timeout", type=int, default=120)
            p.add_argument("--show", type=int, default=3, help="examples of each failure per category")
            p.add_argument("--json", help="write the figures and every failure to this file")
            p.add_argument("--baseline", help="a --json file of an earlier run: print the change per category")
    sub.add_parser("categories")
    p = sub.add_parser("locate", help="where a case's row versions lie in its files")
    p.add_argument("case", help="a case folder")
    p.add_argument("--table")
    p.add_argument("--rowid", type=int)
    p.add_argument("--text", help="only versions whose values hold this text")
    p = sub.add_parser("reduce", help="cut a case's script down to what a miss needs")
    p.add_argument("case")
    p.add_argument("--table", required=True)
    p.add_argument("--rowid", type=int, required=True)
    p.add_argument("--salvage", default=os.path.join(here, "build", "brindle-salvage"))
    p.add_argument("--timeout", type=int, default=60)
    p.add_argument("--keep-errors", action="store_true", help="count a failing run as showing the miss")
    p.add_argument("--live", action="store_true",
                   help="the version is a live row that brindle-salvage reports as deleted: keep that")
    args = ap.parse_args()
    if args.cmd == "reduce":
        return cmd_reduce(args)
    if args.cmd == "locate":
        return cmd_locate(args)
    if args.cmd == "categories":
        for name, (_, _, what) in CATEGORIES.items():
            print("%-16s %s" % (name, what))
        return 0
    if args.cmd in ("generate", "run"):
        rc = cmd_generate(args)
        if args.cmd == "generate":
            return rc
    return cmd_evaluate(args)


if __name__ == "__main__":
    sys.exit(main())
