# SPDX-License-Identifier: MIT
# Doxygen input filter: the public headers' plain comments as documentation.
# The comment that opens a header documents the file; a comment that starts
# a line documents what follows it; a comment after a field, a value or a
# macro documents that.
# The licence line above the opening comment is no documentation.
s#^/\* SPDX-License-Identifier: [^*]* \*/$##
0,/^\/\* /s#^/\* #/** @file\n * #
s#^/\* #/** #
s#^\(.*[^ ]\)  */\* \(.*\)$#\1 /**< \2#
