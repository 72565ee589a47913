// The tables of machine.db. Names are kept as the user gave them (UTF-8) beside an upper-cased
// copy that every lookup uses, because Windows names compare without regard to case.
#pragma once

namespace qv::machine {

// Version 2 added the index reg_values_order, version 3 the table group_members; an older
// machine is brought up to date in place when it is opened (see Machine::Open).
inline constexpr int kSchemaVersion = 3;

inline constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  name  TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
-- Facts of the machine: computer name, current user, OS version, UI language, country,
-- ANSI code page, time zone, default process image, boot generation.
CREATE TABLE IF NOT EXISTS settings (
  name  TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
-- The process environment every process of the machine starts with.
CREATE TABLE IF NOT EXISTS environment (
  name_upper TEXT PRIMARY KEY,
  name       TEXT NOT NULL,
  value      TEXT NOT NULL
);
-- Registry keys: one tree per root ('HKLM', 'HKU'). A volatile key belongs to one boot
-- generation and vanishes at the next restart.
CREATE TABLE IF NOT EXISTS reg_keys (
  id          INTEGER PRIMARY KEY,
  parent      INTEGER REFERENCES reg_keys(id) ON DELETE CASCADE,
  name        TEXT NOT NULL,
  name_upper  TEXT NOT NULL,
  volatile    INTEGER NOT NULL DEFAULT 0,
  class       TEXT NOT NULL DEFAULT '',
  written     INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS reg_keys_child ON reg_keys(parent, name_upper);
CREATE TABLE IF NOT EXISTS reg_values (
  key_id     INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  name       TEXT NOT NULL,
  name_upper TEXT NOT NULL,
  type       INTEGER NOT NULL,
  data       BLOB NOT NULL,
  seq        INTEGER NOT NULL,
  PRIMARY KEY (key_id, name_upper)
);
-- Values enumerate in the order they were first set; the next seq of a key is its MAX + 1.
CREATE INDEX IF NOT EXISTS reg_values_order ON reg_values(key_id, seq);
CREATE TABLE IF NOT EXISTS users (
  sid        TEXT PRIMARY KEY,
  name       TEXT NOT NULL,
  domain     TEXT NOT NULL,
  kind       INTEGER NOT NULL DEFAULT 1   -- SID_NAME_USE: 1 user, 2 group, 4 alias, 5 well-known group
);
-- Which account belongs to which group (both by SID, as the users table keeps them upper-cased
-- for lookups): what the directory service answers for a user's groups.
CREATE TABLE IF NOT EXISTS group_members (
  member_sid_upper TEXT NOT NULL,
  group_sid_upper  TEXT NOT NULL,
  seq              INTEGER NOT NULL,
  PRIMARY KEY (member_sid_upper, group_sid_upper)
);
CREATE TABLE IF NOT EXISTS drivers (
  name_upper   TEXT NOT NULL,
  environment  TEXT NOT NULL,
  name         TEXT NOT NULL,
  version      INTEGER NOT NULL,
  driver_path  TEXT NOT NULL,
  data_file    TEXT NOT NULL,
  config_file  TEXT NOT NULL,
  help_file    TEXT NOT NULL,
  dependent_files TEXT NOT NULL,   -- file names separated by '\n'
  monitor_name TEXT NOT NULL,
  default_datatype TEXT NOT NULL,
  PRIMARY KEY (name_upper, environment)
);
CREATE TABLE IF NOT EXISTS ports (
  name_upper  TEXT PRIMARY KEY,
  name        TEXT NOT NULL,
  monitor     TEXT NOT NULL,
  description TEXT NOT NULL,
  type        INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS forms (
  name_upper TEXT PRIMARY KEY,
  name       TEXT NOT NULL,
  flags      INTEGER NOT NULL,
  width      INTEGER NOT NULL,   -- thousandths of a millimetre
  height     INTEGER NOT NULL,
  left_      INTEGER NOT NULL,
  top        INTEGER NOT NULL,
  right_     INTEGER NOT NULL,
  bottom     INTEGER NOT NULL,
  seq        INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS print_processors (
  name_upper TEXT NOT NULL,
  name       TEXT NOT NULL,
  datatype   TEXT NOT NULL,
  seq        INTEGER NOT NULL,
  PRIMARY KEY (name_upper, datatype)
);
CREATE TABLE IF NOT EXISTS printers (
  name_upper      TEXT PRIMARY KEY,
  name            TEXT NOT NULL,
  server          TEXT NOT NULL,
  share_name      TEXT NOT NULL,
  port            TEXT NOT NULL,
  driver          TEXT NOT NULL,
  comment         TEXT NOT NULL,
  location        TEXT NOT NULL,
  sep_file        TEXT NOT NULL,
  print_processor TEXT NOT NULL,
  datatype        TEXT NOT NULL,
  parameters      TEXT NOT NULL,
  attributes      INTEGER NOT NULL,
  priority        INTEGER NOT NULL,
  default_priority INTEGER NOT NULL,
  start_time      INTEGER NOT NULL,
  until_time      INTEGER NOT NULL,
  status          INTEGER NOT NULL,
  dev_mode        BLOB,           -- the printer's default DEVMODEW with its private part, or NULL
  seq             INTEGER NOT NULL
);
-- Paper and media lists of a printer, answered by DeviceCapabilitiesW.
CREATE TABLE IF NOT EXISTS printer_papers (
  printer_upper TEXT NOT NULL,
  kind          TEXT NOT NULL,     -- 'paper' or 'media'
  idx           INTEGER NOT NULL,
  id            INTEGER NOT NULL,
  name          TEXT NOT NULL,
  PRIMARY KEY (printer_upper, kind, idx)
);
CREATE TABLE IF NOT EXISTS jobs (
  id             INTEGER PRIMARY KEY,
  printer_upper  TEXT NOT NULL,
  machine_name   TEXT NOT NULL,
  user_name      TEXT NOT NULL,
  document       TEXT NOT NULL,
  notify_name    TEXT NOT NULL,
  datatype       TEXT NOT NULL,
  print_processor TEXT NOT NULL,
  parameters     TEXT NOT NULL,
  driver_name    TEXT NOT NULL,
  status_text    TEXT NOT NULL,
  status         INTEGER NOT NULL,
  priority       INTEGER NOT NULL,
  position       INTEGER NOT NULL,
  start_time     INTEGER NOT NULL,
  until_time     INTEGER NOT NULL,
  total_pages    INTEGER NOT NULL,
  size           INTEGER NOT NULL,
  submitted      TEXT NOT NULL,     -- SYSTEMTIME (UTC) as 'YYYY-MM-DD hh:mm:ss.mmm'
  time_ms        INTEGER NOT NULL,
  pages_printed  INTEGER NOT NULL,
  spool_file     TEXT NOT NULL      -- Windows path of the job's spool file
);
-- Devices reached through DeviceIoControl (SCSI pass-through): the INQUIRY answer by device path.
CREATE TABLE IF NOT EXISTS devices (
  path_upper TEXT PRIMARY KEY,
  path       TEXT NOT NULL,
  inquiry    BLOB NOT NULL
);
)sql";

}  // namespace qv::machine
