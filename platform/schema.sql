-- Attendance database: every table the agent, the link importer and the settings updater read or
-- write. The same text runs on SQLite and on PostgreSQL. Statements are separated by ";" at the
-- end of a line. Every column accepts NULL (NULL reads as the empty text), so a row can be
-- inserted naming only the columns a program knows. Where a table's column order matters (an
-- insert that names no columns), the columns stand in that order. Columns the programs never
-- name have names chosen here; they are marked "(named here)".

-- System parameters: one row, the system schedule and overtime rules.
CREATE TABLE IF NOT EXISTS vm_sys (
  sys_in TEXT, sys_out TEXT,
  lunch_out TEXT, lunch_in TEXT,
  break1_out TEXT, break1_in TEXT,
  break2_out TEXT, break2_in TEXT,
  work_jobcode TEXT, meal_jobcode TEXT, b1_jobcode TEXT, b2_jobcode TEXT,
  ot_mode TEXT, ot_offset TEXT, ot_minimum_min TEXT, ot_rounding_min TEXT, ot_jobcode TEXT,
  ot_formula TEXT, work_formula TEXT,
  break_select TEXT, offdays TEXT, datasource TEXT,
  company_name TEXT  -- (named here)
);

-- Settings shared by the suite's modules.
CREATE TABLE IF NOT EXISTS vm_ini (
  i_user TEXT, i_group TEXT, i_entry TEXT, i_value TEXT
);
CREATE INDEX IF NOT EXISTS vm_ini_entry ON vm_ini (i_group, i_entry);

-- Job display texts of the clocks.
CREATE TABLE IF NOT EXISTS vm_acti (
  job_code TEXT,        -- (named here)
  job_desc TEXT,        -- (named here)
  job_lcddisplay TEXT
);

-- Formulas of worked time and overtime.
CREATE TABLE IF NOT EXISTS vm_formu (
  tag_name TEXT, f_formula TEXT,
  f_desc TEXT  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_formu_tag ON vm_formu (tag_name);

-- Card holders (11 columns in this order).
CREATE TABLE IF NOT EXISTS cards (
  staff_number TEXT, card_number TEXT, name TEXT, photo TEXT, depart_code TEXT, position_code TEXT,
  card_type TEXT, misc TEXT, assign_to TEXT, starting_date TEXT, expiry_date TEXT
);
CREATE INDEX IF NOT EXISTS cards_staff ON cards (staff_number);
CREATE INDEX IF NOT EXISTS cards_card ON cards (card_number);

-- Staging copy of the access-control card holders (the columns of cards, same order).
CREATE TABLE IF NOT EXISTS usertmp (
  staff_number TEXT, card_number TEXT, name TEXT, photo TEXT, depart_code TEXT, position_code TEXT,
  card_type TEXT, misc TEXT, assign_to TEXT, starting_date TEXT, expiry_date TEXT
);
CREATE INDEX IF NOT EXISTS usertmp_staff ON usertmp (staff_number);

-- Attendance extension of a card holder (18 columns in this order). Position 1 staff_number,
-- 4 dp_code; a new card holder gets "NONE" at 5, "0" at 6, "N" at 7, the default shift at 8, the
-- default shift group at 9 and "N" at 10.
CREATE TABLE IF NOT EXISTS vm_cdext (
  staff_number TEXT,
  sc_code TEXT, br_code TEXT, dp_code TEXT, cp_code TEXT,
  grade TEXT,           -- (named here)
  ot_entitled TEXT, on_shift TEXT, shift_grp TEXT, exempted TEXT, flexi_hour TEXT,
  ext1 TEXT, ext2 TEXT, ext3 TEXT, ext4 TEXT, ext5 TEXT, ext6 TEXT, ext7 TEXT  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_cdext_staff ON vm_cdext (staff_number);

-- Temporary cards lent to card holders; valid from start to end ("yyyymmddhhmm" texts).
CREATE TABLE IF NOT EXISTS tempcard (
  tmpcard_number TEXT, staff_number TEXT,
  start_datetime TEXT, end_datetime TEXT  -- (named here)
);
CREATE INDEX IF NOT EXISTS tempcard_card ON tempcard (tmpcard_number);

-- Extended identity numbers of card holders.
CREATE TABLE IF NOT EXISTS extended_card_info (
  staff_number TEXT, id_no TEXT
);
CREATE INDEX IF NOT EXISTS extended_card_info_staff ON extended_card_info (staff_number);

-- Organisation: departments, positions and the organisation tree.
CREATE TABLE IF NOT EXISTS department (
  depart_code TEXT, depart_desc TEXT
);
CREATE INDEX IF NOT EXISTS department_code ON department (depart_code);
CREATE TABLE IF NOT EXISTS job_title (
  position_code TEXT, position_desc TEXT  -- (named here)
);
CREATE TABLE IF NOT EXISTS vm_orgtr (
  sc_code TEXT, br_code TEXT,  -- (named here)
  dp_code TEXT,
  cp_code TEXT  -- (named here)
);

-- Shift definitions.
CREATE TABLE IF NOT EXISTS vm_shift (
  tag_name TEXT,
  shift_desc TEXT,  -- (named here)
  sys_in TEXT, in_lower TEXT, in_upper TEXT,
  sys_out TEXT, out_lower TEXT, out_upper TEXT,
  lunch_out TEXT, lunchout_lower TEXT, lunchout_upper TEXT,
  lunch_in TEXT, lunchin_lower TEXT, lunchin_upper TEXT,
  break1_out TEXT, break1out_lower TEXT, break1out_upper TEXT,
  break1_in TEXT, break1in_lower TEXT, break1in_upper TEXT,
  break2_out TEXT, break2out_lower TEXT, break2out_upper TEXT,
  break2_in TEXT, break2in_lower TEXT, break2in_upper TEXT,
  otout_lower TEXT, ot_out TEXT, otout_upper TEXT,
  otin_lower TEXT, ot_in TEXT, otin_upper TEXT,
  sysin_grace TEXT, sysout_grace TEXT,
  ot_minimum_min TEXT, ot_rounding_min TEXT,
  ot_formula TEXT, work_formula TEXT
);
CREATE INDEX IF NOT EXISTS vm_shift_tag ON vm_shift (tag_name);

-- Group roster: the shift of a shift group on a date.
CREATE TABLE IF NOT EXISTS vm_sfgrp (
  sgroup_tag TEXT, shift_date TEXT, shift_tag TEXT
);
CREATE INDEX IF NOT EXISTS vm_sfgrp_group_date ON vm_sfgrp (sgroup_tag, shift_date);

-- Personal roster and leave of a card holder on a date (8 columns in this order).
CREATE TABLE IF NOT EXISTS vm_ssche (
  staff_number TEXT, shift_date TEXT, shift_tag TEXT, leave_tag TEXT,
  shift2_tag TEXT, shift3_tag TEXT, shift4_tag TEXT,
  remark TEXT  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_ssche_staff_date ON vm_ssche (staff_number, shift_date);

-- Auto-fit patterns: one row per candidate shift of a pattern.
CREATE TABLE IF NOT EXISTS vm_afchi (
  afc_tag TEXT, afc_shift TEXT
);
CREATE INDEX IF NOT EXISTS vm_afchi_tag ON vm_afchi (afc_tag);

-- Holidays: the date, then the description (read by position).
CREATE TABLE IF NOT EXISTS holdate (
  date TEXT, description TEXT
);
CREATE INDEX IF NOT EXISTS holdate_date ON holdate (date);

-- Leave tags and leave types.
CREATE TABLE IF NOT EXISTS vm_leave (
  tag_name TEXT, leave_desc TEXT, half_day TEXT
);
CREATE INDEX IF NOT EXISTS vm_leave_tag ON vm_leave (tag_name);
CREATE TABLE IF NOT EXISTS vm_leavetype (
  tag_name TEXT, leave_desc TEXT, half_day TEXT, am_pm INTEGER, cancel_inout INTEGER
);
CREATE INDEX IF NOT EXISTS vm_leavetype_tag ON vm_leavetype (tag_name);

-- Time off of a card holder on a date.
CREATE TABLE IF NOT EXISTS vm_timeoff (
  staff_number TEXT, timeoff_date TEXT, timeoff_desc TEXT
);
CREATE INDEX IF NOT EXISTS vm_timeoff_staff_date ON vm_timeoff (staff_number, timeoff_date);

-- Annual leave of a card holder (6 columns in this order).
CREATE TABLE IF NOT EXISTS vm_annle (
  staff_number TEXT, name TEXT,
  al_entitled INTEGER, al_taken INTEGER, al_adjusted INTEGER, al_balance INTEGER  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_annle_staff ON vm_annle (staff_number);

-- Reader and door transactions (written outside the system).
CREATE TABLE IF NOT EXISTS trans_r (
  tr_date TEXT, tr_time TEXT, staff_number TEXT, tr_data TEXT, tr_code TEXT,
  fep_no TEXT, qz4t_no TEXT, dev_id TEXT
);
CREATE INDEX IF NOT EXISTS trans_r_staff_date ON trans_r (staff_number, tr_date);
CREATE INDEX IF NOT EXISTS trans_r_card_date ON trans_r (tr_data, tr_date);

-- Time-clock transactions of the integrated access-control product.
CREATE TABLE IF NOT EXISTS trans_c (
  tr_date TEXT, tr_time TEXT, tr_data TEXT, tr_code TEXT, tr_priority TEXT, extra TEXT,
  fep_no TEXT, qz4t_no TEXT, dev_id TEXT,
  staff_number TEXT  -- (named here)
);
CREATE INDEX IF NOT EXISTS trans_c_card_date ON trans_c (tr_data, tr_date);

-- Time-clock transactions imported from clock files (11 columns in this order).
CREATE TABLE IF NOT EXISTS vm_tmclk (
  staff_number TEXT, tc_date TEXT, tc_time TEXT, job_code TEXT, tran_code TEXT, card_number TEXT,
  edited TEXT,
  tc_seq TEXT, tc_source TEXT, tc_ctrl TEXT, tc_origin TEXT  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_tmclk_staff_date ON vm_tmclk (staff_number, tc_date);
-- The link importer's duplicate check looks clock rows up by card and date.
CREATE INDEX IF NOT EXISTS vm_tmclk_card_date ON vm_tmclk (card_number, tc_date);

-- Hand-edited attendance of a card holder on a date.
CREATE TABLE IF NOT EXISTS vm_atdedit (
  staff_number TEXT, at_date TEXT, in_time TEXT, out_time TEXT, ot_in TEXT, ot_out TEXT, spare1 TEXT
);
CREATE INDEX IF NOT EXISTS vm_atdedit_staff_date ON vm_atdedit (staff_number, at_date);

-- Reasons the clocks attach to transactions.
CREATE TABLE IF NOT EXISTS clock_reasons (
  reason_no TEXT, reason_string TEXT
);
CREATE INDEX IF NOT EXISTS clock_reasons_no ON clock_reasons (reason_no);

-- The computed attendance: one row per card holder and date (43 columns in this order).
CREATE TABLE IF NOT EXISTS vm_attnd (
  at_date TEXT, staff_number TEXT, card_number TEXT, name TEXT,
  sc_code TEXT, br_code TEXT, dp_code TEXT, cp_code TEXT,
  absent TEXT, late TEXT, early TEXT, inc TEXT, on_time TEXT, off_day TEXT, holiday TEXT,
  spare_flag1 TEXT,  -- (named here)
  edited TEXT,
  spare_flag2 TEXT,  -- (named here)
  in_time TEXT, out_time TEXT, ot_in TEXT, ot_out TEXT,
  leave_tag TEXT,
  total_wmin INTEGER,
  ot_approved TEXT,
  late_min INTEGER, early_min INTEGER, ot_min INTEGER,
  at_remark TEXT,
  meal_out TEXT, meal_in TEXT, brk1_out TEXT, brk1_in TEXT, brk2_out TEXT, brk2_in TEXT,
  meal_early_min INTEGER,
  brk1_early_min INTEGER, brk1_late_min INTEGER,  -- (named here)
  meal_late_min INTEGER,
  brk2_early_min INTEGER, brk2_late_min INTEGER,  -- (named here)
  ot_approved_by TEXT,
  pre_ot TEXT  -- (named here) pre-shift overtime minutes, in and out, four characters each
);
CREATE INDEX IF NOT EXISTS vm_attnd_staff_date ON vm_attnd (staff_number, at_date);
CREATE INDEX IF NOT EXISTS vm_attnd_date ON vm_attnd (at_date);

-- Overtime approval of a card holder on a date (20 columns in this order).
CREATE TABLE IF NOT EXISTS otsap (
  at_date TEXT, staff_number TEXT, name TEXT, cp_code TEXT, br_code TEXT, dp_code TEXT, sc_code TEXT,
  ot_in TEXT, ot_out TEXT,
  ot_hours TEXT, ot_approved_hours TEXT,  -- (named here)
  sys_in TEXT, sys_out TEXT,
  ot_reason TEXT, ot_remark TEXT,  -- (named here)
  ot_approved TEXT,
  depart_desc TEXT,  -- (named here)
  ot_approved_by TEXT,
  approved_date TEXT, spare TEXT  -- (named here)
);
CREATE INDEX IF NOT EXISTS otsap_staff_date ON otsap (staff_number, at_date);

-- Late and early reasons (7 columns in this order).
CREATE TABLE IF NOT EXISTS vm_lerea (
  staff_number TEXT, le_date TEXT, in_time TEXT, out_time TEXT,
  late_reason TEXT, early_reason TEXT, approved_by TEXT  -- (named here)
);
CREATE INDEX IF NOT EXISTS vm_lerea_staff_date ON vm_lerea (staff_number, le_date);

-- Controller units of the card readers.
CREATE TABLE IF NOT EXISTS m_server (
  unit_no INTEGER, ip_address TEXT, port TEXT,
  unit_desc TEXT  -- (named here)
);
