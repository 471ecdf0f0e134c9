-- Attendance database: every table the agent, the link importer and the settings updater read or
-- write. The same text runs on SQLite and on PostgreSQL. Statements are separated by ";" at the
-- end of a line. Every column accepts NULL (NULL reads as the empty text), so a row can be
-- inserted naming only the columns a program knows; a text column that an insert does not name
-- gets the empty text, as every empty value the programs store is an empty text (reports select
-- on = ''). Where a table's column order matters (an insert that names no columns), the columns
-- stand in that order. Columns the programs never name have names chosen here; they are marked
-- "(named here)".

-- System parameters: one row, the system schedule and overtime rules.
CREATE TABLE IF NOT EXISTS vm_sys (
  sys_in TEXT DEFAULT '', sys_out TEXT DEFAULT '',
  lunch_out TEXT DEFAULT '', lunch_in TEXT DEFAULT '',
  break1_out TEXT DEFAULT '', break1_in TEXT DEFAULT '',
  break2_out TEXT DEFAULT '', break2_in TEXT DEFAULT '',
  work_jobcode TEXT DEFAULT '', meal_jobcode TEXT DEFAULT '', b1_jobcode TEXT DEFAULT '', b2_jobcode TEXT DEFAULT '',
  ot_mode TEXT DEFAULT '', ot_offset TEXT DEFAULT '', ot_minimum_min TEXT DEFAULT '', ot_rounding_min TEXT DEFAULT '', ot_jobcode TEXT DEFAULT '',
  ot_formula TEXT DEFAULT '', work_formula TEXT DEFAULT '',
  break_select TEXT DEFAULT '', offdays TEXT DEFAULT '', datasource TEXT DEFAULT '',
  company_name TEXT DEFAULT ''  -- (named here)
);

-- Settings shared by the suite's modules.
CREATE TABLE IF NOT EXISTS vm_ini (
  i_user TEXT DEFAULT '', i_group TEXT DEFAULT '', i_entry TEXT DEFAULT '', i_value TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS vm_ini_entry ON vm_ini (i_group, i_entry);

-- Job display texts of the clocks.
CREATE TABLE IF NOT EXISTS vm_acti (
  job_code TEXT DEFAULT '',        -- (named here)
  job_desc TEXT DEFAULT '',        -- (named here)
  job_lcddisplay TEXT DEFAULT ''
);

-- Formulas of worked time and overtime.
CREATE TABLE IF NOT EXISTS vm_formu (
  tag_name TEXT DEFAULT '', f_formula TEXT DEFAULT '',
  f_desc TEXT DEFAULT ''  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_formu_tag ON vm_formu (tag_name);

-- Card holders (11 columns in this order).
CREATE TABLE IF NOT EXISTS cards (
  staff_number TEXT DEFAULT '', card_number TEXT DEFAULT '', name TEXT DEFAULT '', photo TEXT DEFAULT '', depart_code TEXT DEFAULT '', position_code TEXT DEFAULT '',
  card_type TEXT DEFAULT '', misc TEXT DEFAULT '', assign_to TEXT DEFAULT '', starting_date TEXT DEFAULT '', expiry_date TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS cards_card ON cards (card_number);

-- Staging copy of the access-control card holders (the columns of cards, same order).
CREATE TABLE IF NOT EXISTS usertmp (
  staff_number TEXT DEFAULT '', card_number TEXT DEFAULT '', name TEXT DEFAULT '', photo TEXT DEFAULT '', depart_code TEXT DEFAULT '', position_code TEXT DEFAULT '',
  card_type TEXT DEFAULT '', misc TEXT DEFAULT '', assign_to TEXT DEFAULT '', starting_date TEXT DEFAULT '', expiry_date TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS usertmp_staff ON usertmp (staff_number);

-- Attendance extension of a card holder (18 columns in this order). Position 1 staff_number,
-- 4 dp_code; a new card holder gets "NONE" at 5, "0" at 6, "N" at 7, the default shift at 8, the
-- default shift group at 9 and "N" at 10.
CREATE TABLE IF NOT EXISTS vm_cdext (
  staff_number TEXT DEFAULT '',
  sc_code TEXT DEFAULT '', br_code TEXT DEFAULT '', dp_code TEXT DEFAULT '', cp_code TEXT DEFAULT '',
  grade TEXT DEFAULT '',           -- (named here)
  ot_entitled TEXT DEFAULT '', on_shift TEXT DEFAULT '', shift_grp TEXT DEFAULT '', exempted TEXT DEFAULT '', flexi_hour TEXT DEFAULT '',
  ext1 TEXT DEFAULT '', ext2 TEXT DEFAULT '', ext3 TEXT DEFAULT '', ext4 TEXT DEFAULT '', ext5 TEXT DEFAULT '', ext6 TEXT DEFAULT '', ext7 TEXT DEFAULT ''  -- (named here)
);

-- Temporary cards lent to card holders; valid from start to end ("yyyymmddhhmm" texts).
CREATE TABLE IF NOT EXISTS tempcard (
  tmpcard_number TEXT DEFAULT '', staff_number TEXT DEFAULT '',
  start_datetime TEXT DEFAULT '', end_datetime TEXT DEFAULT ''  -- (named here)
);
CREATE INDEX IF NOT EXISTS tempcard_card ON tempcard (tmpcard_number);

-- Extended identity numbers of card holders.
CREATE TABLE IF NOT EXISTS extended_card_info (
  staff_number TEXT DEFAULT '', id_no TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS extended_card_info_staff ON extended_card_info (staff_number);

-- Organisation: departments, positions and the organisation tree.
CREATE TABLE IF NOT EXISTS department (
  depart_code TEXT DEFAULT '', depart_desc TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS department_code ON department (depart_code);
CREATE TABLE IF NOT EXISTS job_title (
  position_code TEXT DEFAULT '', position_desc TEXT DEFAULT ''  -- (named here)
);
CREATE TABLE IF NOT EXISTS vm_orgtr (
  sc_code TEXT DEFAULT '', br_code TEXT DEFAULT '',  -- (named here)
  dp_code TEXT DEFAULT '',
  cp_code TEXT DEFAULT ''  -- (named here)
);

-- Shift definitions.
CREATE TABLE IF NOT EXISTS vm_shift (
  tag_name TEXT DEFAULT '',
  shift_desc TEXT DEFAULT '',  -- (named here)
  sys_in TEXT DEFAULT '', in_lower TEXT DEFAULT '', in_upper TEXT DEFAULT '',
  sys_out TEXT DEFAULT '', out_lower TEXT DEFAULT '', out_upper TEXT DEFAULT '',
  lunch_out TEXT DEFAULT '', lunchout_lower TEXT DEFAULT '', lunchout_upper TEXT DEFAULT '',
  lunch_in TEXT DEFAULT '', lunchin_lower TEXT DEFAULT '', lunchin_upper TEXT DEFAULT '',
  break1_out TEXT DEFAULT '', break1out_lower TEXT DEFAULT '', break1out_upper TEXT DEFAULT '',
  break1_in TEXT DEFAULT '', break1in_lower TEXT DEFAULT '', break1in_upper TEXT DEFAULT '',
  break2_out TEXT DEFAULT '', break2out_lower TEXT DEFAULT '', break2out_upper TEXT DEFAULT '',
  break2_in TEXT DEFAULT '', break2in_lower TEXT DEFAULT '', break2in_upper TEXT DEFAULT '',
  otout_lower TEXT DEFAULT '', ot_out TEXT DEFAULT '', otout_upper TEXT DEFAULT '',
  otin_lower TEXT DEFAULT '', ot_in TEXT DEFAULT '', otin_upper TEXT DEFAULT '',
  sysin_grace TEXT DEFAULT '', sysout_grace TEXT DEFAULT '',
  ot_minimum_min TEXT DEFAULT '', ot_rounding_min TEXT DEFAULT '',
  ot_formula TEXT DEFAULT '', work_formula TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS vm_shift_tag ON vm_shift (tag_name);

-- Group roster: the shift of a shift group on a date.
CREATE TABLE IF NOT EXISTS vm_sfgrp (
  sgroup_tag TEXT DEFAULT '', shift_date TEXT DEFAULT '', shift_tag TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS vm_sfgrp_group_date ON vm_sfgrp (sgroup_tag, shift_date);

-- Personal roster and leave of a card holder on a date (8 columns in this order).
CREATE TABLE IF NOT EXISTS vm_ssche (
  staff_number TEXT DEFAULT '', shift_date TEXT DEFAULT '', shift_tag TEXT DEFAULT '', leave_tag TEXT DEFAULT '',
  shift2_tag TEXT DEFAULT '', shift3_tag TEXT DEFAULT '', shift4_tag TEXT DEFAULT '',
  remark TEXT DEFAULT ''  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_ssche_staff_date ON vm_ssche (staff_number, shift_date);

-- Auto-fit patterns: one row per candidate shift of a pattern.
CREATE TABLE IF NOT EXISTS vm_afchi (
  afc_tag TEXT DEFAULT '', afc_shift TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS vm_afchi_tag ON vm_afchi (afc_tag);

-- Holidays: the date, then the description (read by position).
CREATE TABLE IF NOT EXISTS holdate (
  date TEXT DEFAULT '', description TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS holdate_date ON holdate (date);

-- Leave tags and leave types.
CREATE TABLE IF NOT EXISTS vm_leave (
  tag_name TEXT DEFAULT '', leave_desc TEXT DEFAULT '', half_day TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS vm_leave_tag ON vm_leave (tag_name);
CREATE TABLE IF NOT EXISTS vm_leavetype (
  tag_name TEXT DEFAULT '', leave_desc TEXT DEFAULT '', half_day TEXT DEFAULT '', am_pm INTEGER, cancel_inout INTEGER
);
CREATE INDEX IF NOT EXISTS vm_leavetype_tag ON vm_leavetype (tag_name);

-- Time off of a card holder on a date.
CREATE TABLE IF NOT EXISTS vm_timeoff (
  staff_number TEXT DEFAULT '', timeoff_date TEXT DEFAULT '', timeoff_desc TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS vm_timeoff_staff_date ON vm_timeoff (staff_number, timeoff_date);

-- Annual leave of a card holder (6 columns in this order).
CREATE TABLE IF NOT EXISTS vm_annle (
  staff_number TEXT DEFAULT '', name TEXT DEFAULT '',
  al_entitled INTEGER, al_taken INTEGER, al_adjusted INTEGER, al_balance INTEGER  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_annle_staff ON vm_annle (staff_number);

-- Reader and door transactions (written outside the system).
CREATE TABLE IF NOT EXISTS trans_r (
  tr_date TEXT DEFAULT '', tr_time TEXT DEFAULT '', staff_number TEXT DEFAULT '', tr_data TEXT DEFAULT '', tr_code TEXT DEFAULT '',
  fep_no TEXT DEFAULT '', qz4t_no TEXT DEFAULT '', dev_id TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS trans_r_staff_date ON trans_r (staff_number, tr_date);
CREATE INDEX IF NOT EXISTS trans_r_card_date ON trans_r (tr_data, tr_date);

-- Time-clock transactions of the integrated access-control product.
CREATE TABLE IF NOT EXISTS trans_c (
  tr_date TEXT DEFAULT '', tr_time TEXT DEFAULT '', tr_data TEXT DEFAULT '', tr_code TEXT DEFAULT '', tr_priority TEXT DEFAULT '', extra TEXT DEFAULT '',
  fep_no TEXT DEFAULT '', qz4t_no TEXT DEFAULT '', dev_id TEXT DEFAULT '',
  staff_number TEXT DEFAULT ''  -- (named here)
);
CREATE INDEX IF NOT EXISTS trans_c_card_date ON trans_c (tr_data, tr_date);

-- Time-clock transactions imported from clock files (11 columns in this order).
CREATE TABLE IF NOT EXISTS vm_tmclk (
  staff_number TEXT DEFAULT '', tc_date TEXT DEFAULT '', tc_time TEXT DEFAULT '', job_code TEXT DEFAULT '', tran_code TEXT DEFAULT '', card_number TEXT DEFAULT '',
  edited TEXT DEFAULT '',
  tc_seq TEXT DEFAULT '', tc_source TEXT DEFAULT '', tc_ctrl TEXT DEFAULT '', tc_origin TEXT DEFAULT ''  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_tmclk_staff_date ON vm_tmclk (staff_number, tc_date);
-- The link importer's duplicate check looks clock rows up by card and date.
CREATE INDEX IF NOT EXISTS vm_tmclk_card_date ON vm_tmclk (card_number, tc_date);

-- Clock files the link importer has imported (all columns named here): a file is recorded in the
-- transaction that stores its rows, so that a file found again (its move failed, or the program
-- ended before it) is moved without its rows being stored twice.
CREATE TABLE IF NOT EXISTS vm_clkfl (
  file_name TEXT DEFAULT '', file_size INTEGER DEFAULT 0, file_sum TEXT DEFAULT '', imported_at TEXT DEFAULT ''
);
CREATE UNIQUE INDEX IF NOT EXISTS vm_clkfl_file ON vm_clkfl (file_name, file_size, file_sum);

-- Hand-edited attendance of a card holder on a date.
CREATE TABLE IF NOT EXISTS vm_atdedit (
  staff_number TEXT DEFAULT '', at_date TEXT DEFAULT '', in_time TEXT DEFAULT '', out_time TEXT DEFAULT '', ot_in TEXT DEFAULT '', ot_out TEXT DEFAULT '', spare1 TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS vm_atdedit_staff_date ON vm_atdedit (staff_number, at_date);

-- Reasons the clocks attach to transactions.
CREATE TABLE IF NOT EXISTS clock_reasons (
  reason_no TEXT DEFAULT '', reason_string TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS clock_reasons_no ON clock_reasons (reason_no);

-- The computed attendance: one row per card holder and date (43 columns in this order).
CREATE TABLE IF NOT EXISTS vm_attnd (
  at_date TEXT DEFAULT '', staff_number TEXT DEFAULT '', card_number TEXT DEFAULT '', name TEXT DEFAULT '',
  sc_code TEXT DEFAULT '', br_code TEXT DEFAULT '', dp_code TEXT DEFAULT '', cp_code TEXT DEFAULT '',
  absent TEXT DEFAULT '', late TEXT DEFAULT '', early TEXT DEFAULT '', inc TEXT DEFAULT '', on_time TEXT DEFAULT '', off_day TEXT DEFAULT '', holiday TEXT DEFAULT '',
  spare_flag1 TEXT DEFAULT '',  -- (named here)
  edited TEXT DEFAULT '',
  spare_flag2 TEXT DEFAULT '',  -- (named here)
  in_time TEXT DEFAULT '', out_time TEXT DEFAULT '', ot_in TEXT DEFAULT '', ot_out TEXT DEFAULT '',
  leave_tag TEXT DEFAULT '',
  total_wmin INTEGER,
  ot_approved TEXT DEFAULT '',
  late_min INTEGER, early_min INTEGER, ot_min INTEGER,
  at_remark TEXT DEFAULT '',
  meal_out TEXT DEFAULT '', meal_in TEXT DEFAULT '', brk1_out TEXT DEFAULT '', brk1_in TEXT DEFAULT '', brk2_out TEXT DEFAULT '', brk2_in TEXT DEFAULT '',
  meal_early_min INTEGER,
  brk1_early_min INTEGER, brk1_late_min INTEGER,  -- (named here)
  meal_late_min INTEGER,
  brk2_early_min INTEGER, brk2_late_min INTEGER,  -- (named here)
  ot_approved_by TEXT DEFAULT '',
  pre_ot TEXT DEFAULT ''  -- (named here) pre-shift overtime minutes, in and out, four characters each
);
CREATE INDEX IF NOT EXISTS vm_attnd_date ON vm_attnd (at_date);

-- Overtime approval of a card holder on a date (20 columns in this order).
CREATE TABLE IF NOT EXISTS otsap (
  at_date TEXT DEFAULT '', staff_number TEXT DEFAULT '', name TEXT DEFAULT '', cp_code TEXT DEFAULT '', br_code TEXT DEFAULT '', dp_code TEXT DEFAULT '', sc_code TEXT DEFAULT '',
  ot_in TEXT DEFAULT '', ot_out TEXT DEFAULT '',
  ot_hours TEXT DEFAULT '', ot_approved_hours TEXT DEFAULT '',  -- (named here)
  sys_in TEXT DEFAULT '', sys_out TEXT DEFAULT '',
  ot_reason TEXT DEFAULT '', ot_remark TEXT DEFAULT '',  -- (named here)
  ot_approved TEXT DEFAULT '',
  depart_desc TEXT DEFAULT '',  -- (named here)
  ot_approved_by TEXT DEFAULT '',
  approved_date TEXT DEFAULT '', spare TEXT DEFAULT ''  -- (named here)
);
CREATE INDEX IF NOT EXISTS otsap_staff_date ON otsap (staff_number, at_date);

-- Late and early reasons (7 columns in this order).
CREATE TABLE IF NOT EXISTS vm_lerea (
  staff_number TEXT DEFAULT '', le_date TEXT DEFAULT '', in_time TEXT DEFAULT '', out_time TEXT DEFAULT '',
  late_reason TEXT DEFAULT '', early_reason TEXT DEFAULT '', approved_by TEXT DEFAULT ''  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_lerea_staff_date ON vm_lerea (staff_number, le_date);

-- Turbo runs shared by the agents of a site on the server ([Reprocessing] ShareRuns): the run
-- (its dates, data source, who asked for it and until when that agent is known to be alive), the
-- staff query's rows in its order, and the batches of those rows, each claimed by one agent for
-- a lease that the agent renews while it works. Rows exist only while a run is under way.
CREATE TABLE IF NOT EXISTS vm_run (
  run_id BIGINT PRIMARY KEY, source TEXT DEFAULT '', first_date TEXT DEFAULT '', last_date TEXT DEFAULT '',
  staff_days BIGINT DEFAULT 0, owner TEXT DEFAULT '', state TEXT DEFAULT 'open', lease_until TIMESTAMPTZ
);
CREATE TABLE IF NOT EXISTS vm_runstaff (
  run_id BIGINT, row_no INTEGER, staff_number TEXT DEFAULT '', name TEXT DEFAULT '', card_number TEXT DEFAULT '',
  sc_code TEXT DEFAULT '', br_code TEXT DEFAULT '', dp_code TEXT DEFAULT '', cp_code TEXT DEFAULT '',
  ot_entitled TEXT DEFAULT '', on_shift TEXT DEFAULT '', exempted TEXT DEFAULT '',
  PRIMARY KEY (run_id, row_no)
);
CREATE TABLE IF NOT EXISTS vm_runbatch (
  run_id BIGINT, batch_no INTEGER, first_row INTEGER, end_row INTEGER, state TEXT DEFAULT 'open',
  owner TEXT DEFAULT '', lease_until TIMESTAMPTZ, done_days BIGINT DEFAULT 0, failed_days BIGINT DEFAULT 0,
  claims INTEGER DEFAULT 0,
  PRIMARY KEY (run_id, batch_no)
);

-- Controller units of the card readers.
CREATE TABLE IF NOT EXISTS m_server (
  unit_no INTEGER, ip_address TEXT DEFAULT '', port TEXT DEFAULT '',
  unit_desc TEXT DEFAULT ''  -- (named here)
);
