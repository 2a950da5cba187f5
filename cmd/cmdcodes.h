/* SPDX-License-Identifier: MIT */
/* Codes the option facility reports (module 0x16, "CMD"). Numbers never
 * move; beside each stands its text in the message catalogue, in full. */
#ifndef CMD_CMDCODES_H
#define CMD_CMDCODES_H

/* clang-format off */
#define CMD_ERR_UNKNOWN_KEY 0x16040002u     /* "Unknown key or flag '-%s'" */
#define CMD_ERR_MORE_PARAMS 0x16040005u     /* "More parameters needed for '-%s'" */
#define CMD_ERR_NOT_ALLOWED 0x16040006u     /* "Parameter %s to '-%s' not allowed" */
#define CMD_ERR_TEXT_NOT_UNIQUE 0x16040007u /* "Parameter %s to '-%s' not unique" */
#define CMD_ERR_KEY_NOT_UNIQUE 0x16040008u  /* "Key '%s' not unique" */
#define CMD_ERR_RESPONSE_FILE 0x1604000Au   /* "Invalid response file '%s'" */
#define CMD_ERR_INT_NOT_LISTED 0x1604000Bu  /* "Parameter %d to '-%s' not in range" */
#define CMD_ERR_INT_RANGE 0x1604000Cu       /* "Parameter %d to '-%s' not in range" */
#define CMD_ERR_FLOAT_RANGE 0x1604000Du     /* "Parameter %f to '-%s' not in range" */
#define CMD_ERR_NOT_INT 0x1604000Eu         /* "Expecting an integer as parameter to '-%s'" */
#define CMD_ERR_NOT_FLOAT 0x1604000Fu       /* "Expecting a float as parameter to '-%s'" */
#define CMD_ERR_NOT_SIZE 0x16040010u        /* "Expecting a parameter of the form <X>x<Y> to '-%s'" */
#define CMD_ERR_NOT_GEOMETRY 0x16040011u    /* "Expecting a parameter of the form <X>x<Y>+<OX>+<OY> to '-%s'" */
#define CMD_ERR_NO_HEADER 0x16040012u       /* "No response file header learned" */
#define CMD_ERR_NOT_OFFSET 0x16040013u      /* "Expecting a parameter of the form <OX>+<OY> to '-%s'" */
#define CMD_ERR_INTERNAL 0x16080001u        /* "Internal error in CMD module" */
/* clang-format on */

#endif
