// SPDX-License-Identifier: MIT
// C++ face of the library (namespace hccommon), header-only over the C API:
// errors (error.hpp), string lists (list.hpp), options (options.hpp) and ini
// files (ini.hpp). C++17 and later.
#ifndef HCCOMMON_HCCOMMON_HPP
#define HCCOMMON_HCCOMMON_HPP

#include "error.hpp"
#include "ini.hpp"
#include "list.hpp"
#include "options.hpp"

#endif
