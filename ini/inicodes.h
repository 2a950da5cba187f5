/* SPDX-License-Identifier: MIT */
/* Codes the ini modules report (module 0x17, "INI"). Numbers never move; the
 * texts are those of the message catalogue. The general codes they also use
 * (CMN_ERR_NO_MEMORY 0x00040003, CMN_ERR_CANNOT_OPEN 0x00040011,
 * CMN_ERR_CANNOT_READ 0x00040013, CMN_ERR_CANNOT_WRITE 0x00040015) are in
 * cmn/cmnerror.h. */
#ifndef INI_INICODES_H
#define INI_INICODES_H

/* clang-format off */
#define INI_ERR_INTERNAL 0x17080001u     /* "Internal error in INI module" */
#define INI_ERR_NO_SECTION 0x17040002u   /* "Section [%s] not found in ini file %s" */
#define INI_ERR_NO_VARIABLE 0x17040003u  /* "Variable '%s' not found in section [%s] of the ini file %s" */
#define INI_ERR_INVALID_LINE 0x17040004u /* "Invalid line in ini file: %s" */
#define INI_ERR_NO_SPACE 0x17040005u     /* "Not enough space in supplied buffer" */
#define INI_ERR_TEMP_FILE 0x17040006u    /* "Cannot open temporary file" */
#define INI_ERR_IS_DIRECTORY 0x17040007u /* "Specified ini file '%s' is a directory" */
/* clang-format on */

/* Reported as "%s%s" with the file's path and one of the first two texts
 * below: the file stayed locked by others for longer than INI_LOCK_WAIT_MS
 * (see ini/inifile.h), or a change that a stopped program left half done
 * waits for someone allowed to write the file to undo it; or with the
 * journal's path and the third: something stands at the journal's name
 * that this process may not use or remove, so no change can be made. */
#define INI_ERR_FILE_BUSY 0x0004001Au /* "%s%s" */
#define INI_TEXT_LOCKED ": locked by another program for too long"
#define INI_TEXT_UNDO_WAITS ": a stopped change must be undone by a user who may write it"
#define INI_TEXT_IN_THE_WAY ": in the way of every change's journal; remove it"

/* Shown in place of a section name for the variables before the first
 * header line, which have none. */
#define INI_UNNAMED_SECTION "(unnamed)"

#endif
